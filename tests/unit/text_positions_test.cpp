// Character positions in UTF-8 text: count, find, decode, delete and insert.
#include <gtest/gtest.h>

#include <cstring>

#include "support.h"
#include "text/text.h"

namespace {

// A selector adds nothing to the count, whatever its length: \x10\x01\x02 takes three bytes, so
// the two letters behind it give 2. Bytes that form no valid sequence count one each, as in
// \x80\x80.
TEST(TextPositions, StrlenUCCountsCharactersAfterTheSelector) {
  const struct {
    std::string text;
    int32_t count;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},  // é in UTF-8
      {"\xE9", 1},      // é in Latin-1
      {"\xC3\x41", 2},  // a lead byte without its continuation stands alone
      {"\xE2\x82\xACx", 2},
      {"\xF0\x9F\x98\x80", 1},
      {"\x05", 0},  // only a selector
      {"\x15\x61\x62\x63", 3},
      {"\x10\x01\x02\x61\x62", 2},
      {"\x80\x80", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(strlenUC(c.text.c_str()), c.count) << c.text;
  EXPECT_EQ(strlenUC(nullptr), 0);
}

// A broken or cut sequence yields its first byte as the code point with length 1: F0 9F 98 gives
// 0xF0, not an error. Empty text also reports length 1, so a loop stepping by length must stop at
// code point 0 itself.
TEST(TextPositions, UTF8ToUTF32DecodesOneCharacter) {
  const struct {
    std::string text;
    uint32_t cp;
    uint8_t length;
  } cases[] = {
      {"A", 0x41, 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE9", 0xE9, 1},
      {"\xC3\x41", 0xC3, 1},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF0\x9F\x98", 0xF0, 1},
      {"", 0, 1},
  };
  for (const auto& c : cases) {
    uint8_t length = 0;
    EXPECT_EQ(UTF8ToUTF32(c.text.c_str(), &length), c.cp) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
    EXPECT_EQ(UTF8ToUTF32(c.text.c_str(), nullptr), c.cp);
  }
  uint8_t length = 0;
  EXPECT_EQ(UTF8ToUTF32(nullptr, &length), 0u);
  // The length is set even for null text.
  EXPECT_EQ(length, 1);
}

TEST(TextPositions, GetUCPosFindsTheNthCharacter) {
  const char* abc = "abc";
  // The letters are written as hex because a hex escape takes in every hex digit after it: "\x05a"
  // would be the single byte 0x5A.
  const char* mixed = "\x05\x61\xC3\xA9\x62";
  const struct {
    const char* text;
    int32_t n;
    // Counted in bytes from the start of the text, selector included. In mixed, character 2 is at
    // 1 + 1 + 2 = 4; a position past the end gives the terminator, at 5.
    ptrdiff_t offset;
  } cases[] = {
      {abc, 0, 0},   {abc, -4, 0},  {abc, 2, 2},   {abc, 3, 3},   {abc, 5, 3},
      {mixed, 0, 1}, {mixed, 1, 2}, {mixed, 2, 4}, {mixed, 9, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(GetUCPos(c.text, c.n) - c.text, c.offset) << c.n;
  EXPECT_EQ(GetUCPos(nullptr, 1), nullptr);
}

TEST(TextPositions, DeleteAtRemovesCharacters) {
  const struct {
    const char* text;
    // Both are in characters: 1, 2 on the UTF-8 row removes é and the euro sign, five bytes. With
    // pos 2 and count 0x7FFFFFFF, their sum does not fit in int32_t.
    int32_t pos, count;
    const char* expected;
  } cases[] = {
      {"abcdef", 1, 2, "adef"},
      {"abcdef", 4, 10, "abcd"},  // past the end: cut at the position
      {"abcdef", 4, 2, "abcd"},
      {"abcdef", 0, 6, ""},
      {"abcdef", -3, 1, "bcdef"},
      {"abcdef", 2, 0x7FFFFFFF, "ab"},
      {"abc", 3, 1, "abc"},
      {"abc", 1, 0, "abc"},
      {"abc", 1, -1, "abc"},
      {"", 0, 1, ""},
      {"a\xC3\xA9\xE2\x82\xAC\x62", 1, 2, "ab"},
      {"\x05\x61\x62\x63", 0, 1, "\x05\x62\x63"},  // the selector stays
      // A control byte inside the text is a character, not a selector.
      {"ab\tcd", 2, 1, "abcd"},
      {"x\x1F"
       "ab",
       1, 1, "xab"},
      {"x\x10"
       "abc",
       1, 2, "xbc"},
  };
  for (const auto& c : cases) {
    // DeleteAt edits in place, so it needs a writable copy of the literal.
    char text[32];
    strcpy(text, c.text);
    DeleteAt(text, c.pos, c.count);
    EXPECT_STREQ(text, c.expected) << c.text << " at " << c.pos << " count " << c.count;
  }
  DeleteAt(nullptr, 0, 1);
}

struct Insert : ::testing::Test {
  emu::Emulator emulator{test::Options()};
  void SetUp() override { emulator.Start(test::IdleInit); }
};

TEST_F(Insert, InsertAtPutsTheStringBeforeACharacter) {
  const struct {
    const char* text;
    int32_t pos;
    const char* ins;
    const char* expected;
  } cases[] = {
      {"abc", 0, "...", "...abc"},
      {"abc", 3, "x", "abcx"},
      {"abc", 7, "x", "abcx"},
      {"abc", -2, "x", "xabc"},
      {"abc", 1, "xy", "axybc"},
      {"abc", 1, "", "abc"},
      {"", 0, "x", "x"},
      {"\xC3\xA9\xC3\xA9", 1, "-", "\xC3\xA9-\xC3\xA9"},
      {"\x05\x61\x62", 0, "x", "\x05xab"},  // after the selector
      // A control byte behind the selector is a character, not a second selector.
      {"\x05\tab", 0, "x", "\x05x\tab"},
      {"\x05\tab", 2, "x", "\x05\taxb"},
  };
  for (const auto& c : cases) {
    char text[32];
    // strcpy replaces only the text and its terminator, so the '#' behind them shows any write too
    // far. For "axybc" the terminator is text[5] and text[6] must still be '#'.
    memset(text, '#', sizeof text);
    strcpy(text, c.text);
    InsertAt(text, c.pos, c.ins);
    EXPECT_STREQ(text, c.expected) << c.text << " at " << c.pos;
    // Nothing written past the grown text's terminator.
    EXPECT_EQ(text[strlen(c.expected) + 1], '#') << c.text << " at " << c.pos;
  }
  // A null on either side must leave the text as it was.
  char text[8] = "abc";
  InsertAt(text, 0, nullptr);
  InsertAt(nullptr, 0, "x");
  EXPECT_STREQ(text, "abc");
}

}  // namespace
