// The file a viewer installs: build/mips/Tobrin.tap, read with a small ELF32 reader of our own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "le.h"
#include "support.h"
#include "tap.h"

namespace {

// The fields of a section header that the tests use; link is, for a symbol table, the index of the
// section with its names.
struct Section {
  std::string name;
  uint32_t type, offset, size, link;
};

// One dynamic symbol. Section 0 means undefined here, which makes the symbol an import.
struct Symbol {
  std::string name;
  uint32_t value, size;
  uint8_t bind, type;
  uint16_t section;
};

// The whole file in memory with its section headers decoded. Offsets are file offsets, not load
// addresses, and At, Word and Text take them unchecked, so a caller asks only for places the
// headers name.
struct Elf {
  std::string bytes;
  std::vector<Section> sections;

  const uint8_t* At(uint32_t offset) const {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
  }
  uint32_t Word(uint32_t offset) const { return ReadLE32(At(offset)); }
  std::string Text(uint32_t offset) const { return std::string(bytes.c_str() + offset); }
  // The pointer goes into the sections vector and lives as long as this object does; null means
  // there is no such section, which one test below asks for.
  const Section* Find(const std::string& name) const {
    for (const Section& s : sections)
      if (s.name == name) return &s;
    return nullptr;
  }

  explicit Elf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    // An ELF32 header has 52 bytes. A shorter or unreadable file leaves the sections empty, and
    // the tests notice that by its size.
    if (bytes.size() < 52) return;
    uint32_t shoff = Word(32);
    uint16_t shnum = ReadLE16(At(48)), shstrndx = ReadLE16(At(50));
    // Names come in a second pass: they lie in the section numbered shstrndx, whose offset is
    // known only when the headers have been read.
    for (uint16_t i = 0; i < shnum; i++) {
      uint32_t h = shoff + 40u * i;
      sections.push_back({"", Word(h + 4), Word(h + 16), Word(h + 20), Word(h + 24)});
    }
    uint32_t names = sections[shstrndx].offset;
    for (uint16_t i = 0; i < shnum; i++) sections[i].name = Text(names + Word(shoff + 40u * i));
  }

  std::vector<Symbol> DynamicSymbols() const {
    std::vector<Symbol> symbols;
    const Section* dynsym = Find(".dynsym");
    uint32_t strings = sections[dynsym->link].offset;
    // The table's first 16-byte entry is the reserved null symbol and is skipped.
    for (uint32_t at = dynsym->offset + 16; at < dynsym->offset + dynsym->size; at += 16) {
      // Binding in the high four bits, type in the low four: 0x12 is a global (1) function (2).
      uint8_t info = *At(at + 12);
      symbols.push_back({Text(strings + Word(at)), Word(at + 4), Word(at + 8), uint8_t(info >> 4),
                         uint8_t(info & 15), ReadLE16(At(at + 14))});
    }
    return symbols;
  }

  // Tag and value of every entry of the dynamic section.
  std::vector<std::pair<uint32_t, uint32_t>> Dynamic() const {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    const Section* dynamic = Find(".dynamic");
    for (uint32_t at = dynamic->offset; at < dynamic->offset + dynamic->size; at += 8) {
      // Tag 0 ends the list; the section may be larger than its used entries.
      if (Word(at) == 0) break;
      entries.push_back({Word(at), Word(at + 4)});
    }
    return entries;
  }
};

// Blank lines are dropped, and a file that cannot be opened gives an empty set.
std::set<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::set<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  return lines;
}

struct MipsTap : ::testing::Test {
  Elf elf{test::MipsTap()};
};

TEST_F(MipsTap, IsAPositionIndependentMips32LittleEndianSharedObject) {
  // Fatal, because the checks below read at fixed offsets within these 52 bytes.
  ASSERT_GE(elf.bytes.size(), 52u);
  EXPECT_EQ(elf.bytes.substr(0, 4),
            "\x7f"
            "ELF");
  EXPECT_EQ(elf.bytes[4], 1);          // 32-bit
  EXPECT_EQ(elf.bytes[5], 1);          // little-endian
  EXPECT_EQ(ReadLE16(elf.At(16)), 3);  // shared object
  EXPECT_EQ(ReadLE16(elf.At(18)), 8);  // MIPS
  EXPECT_NE(elf.Word(36) & 0x6, 0u);   // PIC / CPIC
}

TEST_F(MipsTap, CarriesTheSixHeaderSectionsDirectlyAfterTheReadOnlyData) {
  // The rows are in the order the sections must have in the file; row i is compared with the i-th
  // section after .rodata.
  const struct {
    const char* section;
    const char* symbol;
    uint32_t size;
  } header[] = {
      {"._tap_etcinfo", "__tap_etc_str__", 64},
      {"._tap_description", "__tap_description__", 128},
      {"._tap_author_name", "__tap_author_name__", 64},
      {"._tap_program_name", "__tap_program_name__", 64},
      {"._tap_id", "__tap_ud__", 4},
      {"._tap_header", "__tap_Header__", 32},
  };
  size_t rodata = 0;
  while (rodata < elf.sections.size() && elf.sections[rodata].name != ".rodata") rodata++;
  // The last section looked at is rodata + 6, so that index must exist. Without a .rodata the
  // count has run to the end and this fails too.
  ASSERT_LT(rodata + 6, elf.sections.size());
  auto symbols = elf.DynamicSymbols();
  for (size_t i = 0; i < 6; i++) {
    const Section& s = elf.sections[rodata + 1 + i];
    EXPECT_EQ(s.name, header[i].section);
    EXPECT_EQ(s.size, header[i].size) << s.name;
    auto symbol = std::find_if(symbols.begin(), symbols.end(),
                               [&](const Symbol& y) { return y.name == header[i].symbol; });
    ASSERT_NE(symbol, symbols.end()) << header[i].symbol;
    // The sections vector keeps the empty section 0, so its indices are the ones the symbols
    // carry.
    EXPECT_EQ(symbol->section, rodata + 1 + i) << header[i].symbol;
    EXPECT_EQ(symbol->size, header[i].size) << header[i].symbol;
    EXPECT_EQ(symbol->bind, 1) << header[i].symbol;  // global
  }

  auto content = [&](size_t i) {
    return elf.bytes.substr(elf.sections[rodata + 1 + i].offset, header[i].size);
  };
  // Comparing with the zero-filled text also checks that nothing follows it in the section. The
  // text must not be longer than the size, or the subtraction wraps.
  auto padded = [](std::string text, size_t size) {
    return text + std::string(size - text.size(), '\0');
  };
  // Month, day and year with two spaces take 3 + 1 + 2 + 1 + 4 = 11 characters; a day below 10 has
  // a space in front. The date changes with the build, so only its form is checked.
  std::string date = content(0).substr(0, 11);
  EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}"))) << date;
  EXPECT_EQ(content(0), padded(date, 64));
  EXPECT_EQ(content(1), padded("Tobrin", 128));
  EXPECT_EQ(content(2), padded("Tobrin developers", 64));
  EXPECT_EQ(content(3), padded("Tobrin 1.2", 64));
  // The explicit length 9 is the eight letters and the one byte after them.
  EXPECT_EQ(content(5), padded(std::string("TFAPMIPS\x10", 9), 32));
}

TEST_F(MipsTap, NeedsExactlyTheReceiversThreeLibrariesAndNothingElse) {
  uint32_t strings = elf.Find(".dynstr")->offset;
  std::vector<std::string> needed;
  for (auto [tag, value] : elf.Dynamic()) {
    // Tag 1 names a needed library; its value is an offset into .dynstr.
    if (tag == 1) needed.push_back(elf.Text(strings + value));
    EXPECT_NE(tag, 0x6ffffffeu) << "symbol versions needed";
    EXPECT_NE(tag, 12u) << "DT_INIT";
    EXPECT_NE(tag, 25u) << "DT_INIT_ARRAY";
  }
  // Compared as a vector, so the order of the libraries counts as well as their number.
  EXPECT_EQ(needed, (std::vector<std::string>{"/tapapi/TMS/libtap.so", "libdl.so.0", "libc.so.0"}));
  for (const char* section : {".gnu.version_r", ".init_array", ".ctors", ".init"})
    EXPECT_EQ(elf.Find(section), nullptr) << section;

  // Every import is a TAP interface pointer or one of the C and loader library functions.
  std::set<std::string> allowed = Lines(std::string(TOBRIN_SOURCE_DIR) + "/platform/libc.symbols");
  allowed.merge(Lines(std::string(TOBRIN_SOURCE_DIR) + "/platform/libdl.symbols"));
// The list macro calls this once for each interface function; only the name is used, turned into a
// string, so the allowed imports follow the list by themselves.
#define TAP_NAME(ret, name, params) allowed.insert(#name);
  TAP_FUNCTION_LIST(TAP_NAME)
#undef TAP_NAME
  for (const Symbol& symbol : elf.DynamicSymbols()) {
    if (symbol.section == 0 && !symbol.name.empty()) {
      EXPECT_TRUE(allowed.count(symbol.name)) << "imports " << symbol.name;
    }
  }
}

TEST_F(MipsTap, ExportsTheThreeEntryPointsAsGlobalFunctions) {
  auto symbols = elf.DynamicSymbols();
  for (const char* name : {"__TAP_Init_", "TAP_Main", "TAP_EventHandler"}) {
    auto symbol = std::find_if(symbols.begin(), symbols.end(),
                               [&](const Symbol& s) { return s.name == name; });
    ASSERT_NE(symbol, symbols.end()) << name;
    EXPECT_EQ(symbol->bind, 1) << name;
    EXPECT_EQ(symbol->type, 2) << name;  // function
    // Defined in this file, not imported under the same name.
    EXPECT_NE(symbol->section, 0) << name;
  }
}

}  // namespace
