// Broadcast text to UTF-8: the conversion, its selectors and tables, and the small tests it
// shares with the rest of the plug-in.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <set>

#include "firmware/firmware.h"
#include "support.h"
#include "text/text.h"
#include "text_guard.h"

namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  char byte[4];
  for (unsigned char c : bytes) {
    snprintf(byte, sizeof byte, "%02x ", c);
    out += byte;
  }
  return out;
}

// The code point iconv gives for one byte of a character set, -1 for none.
long Reference(const char* charset, const std::string& bytes) {
  iconv_t converter = iconv_open("UTF-32LE", charset);
  EXPECT_NE(converter, iconv_t(-1)) << charset;
  std::string in = bytes;
  unsigned char out[16];
  char* inAt = in.data();
  char* outAt = reinterpret_cast<char*>(out);
  size_t inLeft = in.size(), outLeft = sizeof out;
  size_t done = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(converter);
  if (done == size_t(-1) || inLeft != 0 || sizeof out - outLeft != 4) return -1;
  return long(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
}

struct Text : ::testing::Test {
  emu::Emulator emulator{[] {
    auto options = test::Options();
    options.pts = {0};
    return options;
  }()};
  void SetUp() override { emulator.Start(test::IdleInit); }

  std::string Log() {
    return emulator.disk().ReadFile("/ProgramFiles/Settings/Kornex.log").value_or("");
  }
};

TEST_F(Text, ConvertsEachByteByItsTableOrSelector) {
  const struct {
    std::string text;
    uint8_t table;
    std::string expected;
    int32_t result;
  } cases[] = {
      {"\xFD", 9, "\xC4\xB1", 1},          // dotless i in ISO/IEC 8859-9
      {"\xFD", 1, "\xC3\xBD", 1},          // y acute in ISO/IEC 8859-1
      {"ab\xC3\xA9", 9, "ab\xC3\xA9", 0},  // already UTF-8: copied
      {"\xC3\xA9", 0, "\xC3\xA9", 0},      // UTF-8 comes before the diacritic pairs
      {"", 9, "", 0},
      {"\x05\xDD", 0, "\xC4\xB0", 1},          // selector: ISO/IEC 8859-9 whatever was passed
      {"\x05\x05\xDD", 0, "\x05\xC4\xB0", 1},  // only the first selector is read
      {"\x08\xE9", 1, "\xC3\x98", 1},          // 0x08 gives 12: ISO/IEC 6937 single bytes
      {"\x10\x01\x02\xA3", 9, "\xC5\x81", 1},  // table in the third byte: ISO/IEC 8859-2
      {std::string("\x10\x00\x02\xA3", 4), 9, "", 0},  // the high byte 0 ends the text
      {"\x10", 9, "", 0},
      {"\x10\x01", 9, "", 0},
      {"\x15\xFD\xC8\x61", 0, "\xFD\xC8\x61", 0},  // the rest is UTF-8 already
      {"\x1F\x99xyz", 9, "xyz", 0},                // 0x1F takes one byte more
      {"\x1F", 9, "", 0},
      {"\x0C\xFD", 9, "\xC4\xB1", 1},  // another control byte keeps the table
      {"\xC8\x61", 0, "\xC3\xA4", 1},  // diaeresis a
      {"\xCB\x43\xC2\x65", 0, "\xC3\x87\xC3\xA9", 1},
      {"\xE9", 12, "\xC3\x98", 1},             // 8859 has no part 12: 6937 single bytes
      {"\xC8", 17, "\xCC\x88", 1},             // a lone diacritic: the combining form
      {"\xC8\x61", 255, "\xCC\x88\x61", 1},    // no pairs outside table 0
      {"a\xA4\x62", 7, "a", 1},                // unassigned: a 0 byte ends the text
      {"\x80\x9F", 1, "\xC2\x80\xC2\x9F", 1},  // C1 controls are their own code points
      {"\xA4", 0, "\xE2\x82\xAC", 1},          // euro sign in ISO/IEC 6937 ...
      {"\xA4", 15, "\xE2\x82\xAC", 1},         // ... and in ISO/IEC 8859-15
      {"\xA1", 11, "\xE0\xB8\x81", 1},
  };
  for (const auto& c : cases) {
    char dst[64];
    memset(dst, 'z', sizeof dst);
    EXPECT_EQ(StrToUTF8(c.text.c_str(), dst, c.table), c.result) << Hex(c.text);
    EXPECT_EQ(Hex(dst), Hex(c.expected)) << Hex(c.text) << "table " << int(c.table);
  }
  EXPECT_EQ(Log(), "");  // no diacritic pair was dropped
}

TEST_F(Text, NullArgumentsWriteNothing) {
  char dst[4] = "kep";
  EXPECT_EQ(StrToUTF8(nullptr, dst, 0), 0);
  EXPECT_STREQ(dst, "kep");
  EXPECT_EQ(StrToUTF8("a", nullptr, 0), 0);
}

TEST_F(Text, DroppedDiacriticPairIsLoggedAndEchoed) {
  const struct {
    std::string text;
    std::string expected;
    const char* bytes;
  } cases[] = {
      {"\xC5\x61!", "!", "c5 61"},  // macron: no letter of U+00C0 to U+00FF
      {"x\xC8", "x", "c8 00"},      // a diacritic at the end takes only itself
      {"\xC0\x61", "", "c0 61"},
  };
  for (const auto& c : cases) {
    emulator.terminals().clear();
    emulator.disk().WriteFile("/ProgramFiles/Settings/Kornex.log", "");
    char dst[16];
    EXPECT_EQ(StrToUTF8(c.text.c_str(), dst, 0), 1) << Hex(c.text);
    EXPECT_EQ(Hex(dst), Hex(c.expected)) << Hex(c.text);
    std::string line =
        std::string("StrToUTF8: ISO6937 diacritical char ") + c.bytes + " has been ignored";
    EXPECT_EQ(Log(), "2026-12-22 20:15:00 " + line + "\r\n");
    EXPECT_EQ(emulator.terminals()[0], "2026-12-22 20:15:00  KORNEX - " + line + '\n' + '\0');
  }
}

TEST_F(Text, NothingPastTheTerminatorIsRead) {
  const struct {
    std::string text;
    uint8_t table;
    int32_t characters;  // strlenUC: a sequence cut short by the terminator is single bytes
  } cases[] = {
      {"\x10", 9, 0},     {"\x10\x01", 9, 0},     {"\x1F", 9, 0}, {"\xC8", 0, 1},
      {"\xE2\x82", 9, 2}, {"\xF0\x9F\x98", 9, 3}, {"\x15", 9, 0},
  };
  for (const auto& c : cases) {
    test::PageEnd guarded(std::string(c.text) + '\0');
    char dst[16];
    StrToUTF8(guarded.text(), dst, c.table);
    SkipCharTableBytes(guarded.text());
    EXPECT_EQ(strlenUC(guarded.text()), c.characters) << Hex(c.text);
    GetUCPos(guarded.text(), 10);
  }
  // A follow-up byte is read only after continuation bytes: these have no terminator at all.
  for (std::string bytes : {"A", "\xE2\x41", "\xF0\x9F\x41", "\x80"}) {
    test::PageEnd guarded(bytes);
    uint8_t length = 0;
    EXPECT_EQ(isUTF8Char(guarded.text(), &length), 0) << Hex(bytes);
    EXPECT_EQ(length, 1);
    UTF8ToUTF32(guarded.text(), &length);
    EXPECT_EQ(length, 1);
  }
}

TEST(TextSelector, SkipCharTableBytesStepsOverTheSelector) {
  const struct {
    std::string text;
    size_t skipped;
  } cases[] = {
      {"", 0},         {"abc", 0},      {" a", 0},       {"\x1Fxy", 2},
      {"\x1F", 1},     {"\x10", 1},     {"\x10\x01", 2}, {"\x10\x01\x02\x61", 3},
      {"\x05\x61", 1}, {"\x15\x61", 1}, {"\x01\x61", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SkipCharTableBytes(c.text.c_str()) - c.text.c_str(), ptrdiff_t(c.skipped))
        << Hex(c.text);
  }
  EXPECT_EQ(SkipCharTableBytes(nullptr), nullptr);
}

TEST(TextUTF8, UTF32ToUTF8WritesOneToFourBytes) {
  const struct {
    uint32_t cp;
    std::string expected;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    char out[8] = {};
    uint8_t length = 0;
    EXPECT_EQ(UTF32ToUTF8(c.cp, out, &length), int32_t(c.expected.size())) << c.cp;
    EXPECT_EQ(length, c.expected.size());
    EXPECT_EQ(Hex(out), Hex(c.expected)) << c.cp;
    EXPECT_EQ(UTF32ToUTF8(c.cp, nullptr, nullptr), int32_t(c.expected.size()));
  }
}

TEST(TextUTF8, IsUTF8CharKnowsTheMultiByteForms) {
  const struct {
    std::string text;
    int result;
    uint8_t length;
  } cases[] = {
      {"A", 0, 1},
      {"\xC3\xA9", 1, 2},
      {"\xC3\x41", 0, 1},  // lead byte without its continuation
      {"\xE2\x82\xAC", 1, 3},
      {"\xE2\x82\x41", 0, 1},
      {"\xF0\x9F\x98\x80", 1, 4},
      {"\xF8\x80\x80\x80\x80", 0, 1},  // no five-byte form
      {"\x80", 0, 1},                  // stray continuation byte
      {"\xE9", 0, 1},                  // Latin-1
      {"", 0, 1},
  };
  for (const auto& c : cases) {
    uint8_t length = 0;
    EXPECT_EQ(isUTF8Char(c.text.c_str(), &length), c.result) << Hex(c.text);
    EXPECT_EQ(length, c.length) << Hex(c.text);
  }
  uint8_t length = 0;
  EXPECT_EQ(isUTF8Char(nullptr, &length), 0);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(isUTF8Char("\xC3\xA9", nullptr), 1);
}

// The generated ISO/IEC 8859 tables as compiled into the plug-in, against iconv.
TEST(TextTables, ISO8859TablesEqualTheReference) {
  const struct {
    int part;
    const uint16_t* table;
  } parts[] = {
      {1, UTFLookupISO8859_1},   {2, UTFLookupISO8859_2},   {3, UTFLookupISO8859_3},
      {4, UTFLookupISO8859_4},   {5, UTFLookupISO8859_5},   {6, UTFLookupISO8859_6},
      {7, UTFLookupISO8859_7},   {8, UTFLookupISO8859_8},   {9, UTFLookupISO8859_9},
      {10, UTFLookupISO8859_10}, {11, UTFLookupISO8859_11}, {13, UTFLookupISO8859_13},
      {14, UTFLookupISO8859_14}, {15, UTFLookupISO8859_15}, {16, UTFLookupISO8859_16},
  };
  for (const auto& p : parts) {
    std::string charset = "ISO-8859-" + std::to_string(p.part);
    for (int byte = 0xA0; byte <= 0xFF; byte++) {
      long expected = Reference(charset.c_str(), std::string(1, char(byte)));
      if (expected < 0) expected = 0;
      // The edition before the euro and drachma signs.
      if (p.part == 7 && (byte == 0xA4 || byte == 0xA5 || byte == 0xAA)) expected = 0;
      EXPECT_EQ(p.table[byte - 0xA0], expected) << charset << " byte " << byte;
    }
  }
  EXPECT_EQ(UTFLookupISO8859_8[0xDF - 0xA0], 0x2017);
  EXPECT_EQ(UTFLookupISO8859_8[0xFD - 0xA0], 0x200E);
  EXPECT_EQ(UTFLookupISO8859_8[0xFE - 0xA0], 0x200F);
}

// Our ISO/IEC 6937 differs from glibc's in a few places on purpose; anywhere else a difference is
// a typo.
TEST(TextTables, ISO6937TableDiffersFromTheReferenceOnlyWhereMeantTo) {
  const std::set<int> own = {0xA4, 0xD0, 0xE2};  // euro sign, U+2015, U+0110
  for (int byte = 0xA0; byte <= 0xFF; byte++) {
    uint16_t cp = UTFLookupISO6937[byte - 0xA0];
    if (byte >= 0xC1 && byte <= 0xCF) {
      // Diacritics stand alone only where no pairs are read: their combining forms, or nothing.
      EXPECT_TRUE(cp == 0 || (cp >= 0x0300 && cp <= 0x036F)) << byte;
      continue;
    }
    long reference = Reference("ISO_6937", std::string(1, char(byte)));
    if (own.count(byte) != 0) {
      EXPECT_NE(cp, reference) << byte;
    } else {
      EXPECT_EQ(cp, reference < 0 ? 0 : reference) << byte;
    }
  }
  EXPECT_EQ(UTFLookupISO6937[0xA4 - 0xA0], 0x20AC);
}

// Every diacritic and letter that glibc's ISO/IEC 6937 makes into one of U+00C0 to U+00FF is a
// pair of ours, with the same result, and no other pair exists.
TEST(TextTables, DiacriticPairsAreTheAccentedLettersOfLatin1) {
  std::set<std::string> reference, ours;
  for (int diacritic = 0xC1; diacritic <= 0xCF; diacritic++) {
    for (int base = 'A'; base <= 'z'; base++) {
      long cp = Reference("ISO_6937", std::string{char(diacritic), char(base)});
      if (cp < 0xC0 || cp > 0xFF) continue;
      char utf8[4] = {};
      UTF32ToUTF8(uint32_t(cp), utf8, nullptr);
      reference.insert(std::string{char(diacritic), char(base)} + utf8);
    }
  }
  for (const ISO6937DiacriticPair& pair : ISO6937DiacriticPairs) {
    ours.insert(
        std::string{char(pair.diacritic), char(pair.base), char(pair.utf8[0]), char(pair.utf8[1])});
  }
  EXPECT_EQ(ours.size(), size_t(ISO6937_DIACRITIC_PAIRS));
  EXPECT_EQ(ours, reference);
}

TEST(TextFirmware, IsUTFToppyAsksOnceAlsoWhenTheAnswerIsNo) {
  emu::Emulator emulator(test::Options());
  emulator.Start(test::IdleInit);
  EXPECT_EQ(isUTFToppy(), 0);
  // The marker appears after the first answer: the answer stays.
  std::string marker = std::string(TOBRIN_BUILD_DIR) + "/firmware/fw_Appl_ConvertToValidUTF8Str.so";
  void* object = dlopen(marker.c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(object, nullptr) << dlerror();
  ASSERT_NE(FIS_fwAppl_ConvertToValidUTF8Str(), nullptr);
  EXPECT_EQ(isUTFToppy(), 0);
  EXPECT_TRUE(emulator.trace().Named("Appl_ConvertToValidUTF8Str").empty());
  dlclose(object);
}

TEST(TextFirmware, IsUTFToppyKnowsAUTF8Firmware) {
  auto options = test::Options();
  options.utf8 = true;
  emu::Emulator emulator(options);
  emulator.Start(test::IdleInit);
  EXPECT_EQ(isUTFToppy(), 1);
  EXPECT_EQ(isUTFToppy(), 1);
  EXPECT_TRUE(emulator.trace().Named("Appl_ConvertToValidUTF8Str").empty());  // never called
}

}  // namespace
