// The INI keys: the search, integer values with limits, changing and appending settings.
#include <climits>
#include <cstring>
#include <string>

#include "ini_support.h"

namespace {

class IniKeys : public test::IniTest {};

TEST(IniStricstr, FindsWithoutRegardToCaseBehindSelectors) {
  struct {
    const char* text;
    const char* pattern;
    int at;  // -1: not found
  } cases[] = {
      {"xxStartKey=1", "startkey=", 2},
      {"STARTKEY=1", "Startkey=", 0},
      {"aab", "ab", 1},
      {"abcSta", "Start", -1},  // the text ends inside a partial match
      {"abc", "", -1},
      {"", "a", -1},
      {"a=1", "=", 1},
      {"\x05StartKey", "startkey", 1},  // one selector byte in the text
      {"\x10\x01\x02key", "KEY", 3},    // a three-byte selector
      {"\x1Fxkey", "key", 2},
      {"key", "\x1FxKEY", 0},  // and in the pattern
      {"abc", "\x05", -1},     // a pattern of a selector alone is empty
      {"\xE4x", "\xC4x", -1},  // no case beyond ASCII
      {"[\xE4]", "\xE4]", 1},
  };
  for (const auto& c : cases) {
    char* found = stricstr(c.text, c.pattern);
    EXPECT_EQ(found == nullptr ? -1 : int(found - c.text), c.at) << c.text << " / " << c.pattern;
  }
  EXPECT_EQ(stricstr(nullptr, "a"), nullptr);
  EXPECT_EQ(stricstr("a", nullptr), nullptr);
}

struct FindCase {
  const char* text;
  const char* key;
  uint32_t maxLength;
  int start;  // offsets into the text; -1 for null
  int end;
};

TEST_F(IniKeys, FindStartEndReportsTheSettingAndItsValue) {
  const FindCase cases[] = {
      {"Startkey=1\r\n", "Startkey=", 100, 0, 9},
      {"a=1\nStartkey=12\nb=2\n", "Startkey=", 100, 4, 14},
      {"#Startkey=1\r\nStartkey=2\r\n", "Startkey=", 100, 13, 22},
      {";Startkey=1\r\nStartkey=2\r\n", "Startkey=", 100, 13, 22},
      {"#Startkey=1\r\n", "Startkey=", 100, -1, -1},
      {"# Startkey=1\r\n", "Startkey=", 100, 2, 11},  // a blank ends the comment mark
      {"MyDelkey=1\r\nDelkey=2\r\n", "Delkey=", 100, 2, 9},
      {"Startkey=\r\n", "Startkey=", 100, 0, 8},  // empty value: end before the value
      {"Startkey=123456789012345\r\n", "Startkey=", 20, 0, 19},
      {"Startkey=1", "Startkey=", 100, 0, -1},  // no line end behind it
      {"Startkey=1\r", "Startkey=", 100, 0, 9},
      // A lone CR ends the value also when an LF follows later.
      {"Startkey=1\r; note\r\nDelkey=2\r\n", "Startkey=", 100, 0, 9},
      {"Startkey=1\n\r", "Startkey=", 100, 0, 9},
  };
  for (const auto& c : cases) {
    Hold(c.text, 1024);
    char* start = reinterpret_cast<char*>(1);
    char* end = reinterpret_cast<char*>(1);
    INIFindStartEnd(c.key, &start, &end, c.maxLength);
    EXPECT_EQ(start == nullptr ? -1 : int(start - INIBuffer), c.start) << c.text;
    EXPECT_EQ(end == nullptr ? -1 : int(end - INIBuffer), c.end) << c.text;
  }
}

TEST_F(IniKeys, FindStartEndWritesNothingItCannot) {
  char sentinel = 0;
  char* start = &sentinel;
  char* end = &sentinel;
  INIFindStartEnd("a=", &start, &end, 10);  // no buffer: only start is set
  EXPECT_EQ(start, nullptr);
  EXPECT_EQ(end, &sentinel);

  Hold("a=1\r\n", 512);
  start = &sentinel;
  INIFindStartEnd("a=", &start, &end, 0);
  INIFindStartEnd("a=", nullptr, &end, 10);
  INIFindStartEnd("a=", &start, nullptr, 10);
  EXPECT_EQ(start, &sentinel);
  EXPECT_EQ(end, &sentinel);
}

struct IntCase {
  const char* text;
  int32_t defaultValue, minValue, maxValue;
  int32_t expected;
};

TEST_F(IniKeys, GetIntReadsTheValueWithDefaultAndLimits) {
  const std::string digits300(300, '9');
  const std::string hundreds = "k=" + digits300 + "\r\n";
  const IntCase cases[] = {
      {"k=65600\r\n", 7, 0, 100000, 65600},
      {"K=65600\n", 7, 0, 100000, 65600},
      {"k=0065600\r\n", 7, 0, 100000, 65600},  // leading zeros
      {"k=\r\n", 7, 0, 100000, 7},
      {"k=-\r\n", 7, -10, 10, 7},
      {"k=+5\r\n", 7, 0, 10, 7},
      {"k= 5\r\n", 7, 0, 10, 7},
      {"k=12a\r\n", 7, 0, 100000, 7},
      {"k=5-\r\n", 7, 0, 10, 7},
      // Blanks and tabs behind the number, as an editor leaves them, and nothing else.
      {"k=65600 \r\n", 7, 0, 100000, 65600},
      {"k=65600\t \t\n", 7, 0, 100000, 65600},
      {"k=-5 \r\n", 7, -10, 10, -5},
      {"k=5          x\r\n", 7, 0, 10, 5},  // the letter lies beyond the 11 characters
      {"k= \r\n", 7, 0, 10, 7},
      {"k=- 5\r\n", 7, -10, 10, 7},
      {"k=- \r\n", 7, -10, 10, 7},
      {"k=65 600\r\n", 7, 0, 100000, 7},
      {"k=65600 x\r\n", 7, 0, 100000, 7},
      {"k=65600\v\r\n", 7, 0, 100000, 7},
      {"k=-5\r\n", 7, -10, 10, -5},
      {"k=-2147483648\r\n", 7, INT_MIN, INT_MAX, INT_MIN},
      {"k=4294967294\r\n", 7, INT_MIN, INT_MAX, -2},
      {"k=4294967295\r\n", 7, INT_MIN, INT_MAX, -1},
      {"k=4294967296\r\n", 7, INT_MIN, INT_MAX, -1},  // beyond 32 bits: all ones
      {"k=-4294967295\r\n", 7, INT_MIN, INT_MAX, 1},
      {"k=-99999999999999\r\n", 7, INT_MIN, INT_MAX, -1},
      {hundreds.c_str(), 7, INT_MIN, INT_MAX, -1},
      {hundreds.c_str(), 7, 65536, 65609, 65536},  // -1 is moved by the lower limit
      // Eleven characters are examined; the conversion takes every digit.
      {"k=000000000065600\r\n", 7, 0, 100000, 65600},
      {"k=00000000006x\r\n", 7, 0, 100, 6},
      {"k=0000000006x\r\n", 7, 0, 100, 7},
      {"k=5\r\n", 7, 10, 20, 10},
      {"k=50\r\n", 7, 10, 20, 20},
      {"k=3\r\n", 7, 10, 1, 1},        // lower limit above the upper: the upper wins
      {"other=5\r\n", 99, 0, 10, 99},  // the default is not limited
      {"#k=5\r\n", 7, 0, 10, 7},
      {"k=5", 7, 0, 10, 7},  // no line end: no value
  };
  for (const auto& c : cases) {
    Hold(c.text, uint32_t(strlen(c.text) + 512));
    EXPECT_EQ(INIGetInt("k", c.defaultValue, c.minValue, c.maxValue), c.expected) << c.text;
  }
  EXPECT_EQ(INIGetInt(nullptr, 7, 0, 10), 0);
  INICloseFile();
  EXPECT_EQ(INIGetInt("k", 7, 0, 10), 7);
}

TEST_F(IniKeys, KeysAreCutTo78Characters) {
  const std::string key78(78, 'k');
  const std::string key100(100, 'k');
  Hold(key78 + "=5\r\n", 512);
  EXPECT_EQ(INIGetInt(key100.c_str(), 7, 0, 10), 5);

  Hold("", 512);
  INISetInt(key100.c_str(), 3);
  EXPECT_EQ(Text(), key78 + "=3\r\n");
}

TEST_F(IniKeys, SetStringReplacesOnlyTheValue) {
  Hold("; keys\r\n#Startkey=1\r\nSTARTKEY=1\r\n\r\nother=x\nDelkey=2\n", 1024);
  char* before = INIBuffer;
  INISetInt("Startkey", 65609);
  EXPECT_EQ(Text(), "; keys\r\n#Startkey=1\r\nStartkey=65609\r\n\r\nother=x\nDelkey=2\n");
  EXPECT_EQ(BufferSize, 1024u);
  EXPECT_NE(INIBuffer, before);  // a replacement moves the text
  EXPECT_EQ(emulator.allocations().size(), 1u);

  INISetString("Delkey", "");
  EXPECT_EQ(Text(), "; keys\r\n#Startkey=1\r\nStartkey=65609\r\n\r\nother=x\nDelkey=\n");
  INISetInt("Delkey", -5);
  EXPECT_EQ(Text(), "; keys\r\n#Startkey=1\r\nStartkey=65609\r\n\r\nother=x\nDelkey=-5\n");
}

TEST_F(IniKeys, SetStringAppendsAMissingSettingWithCrLf) {
  Hold("a=1\n#Startkey=3\r\n", 512);
  INISetInt("Startkey", 65598);
  INISetInt("Delkey", 65574);
  EXPECT_EQ(Text(), "a=1\n#Startkey=3\r\nStartkey=65598\r\nDelkey=65574\r\n");
}

struct GrowCase {
  const char* name;
  std::string text;
  uint32_t size;
  std::string key, value;
  uint32_t sizeAfter;  // 0: nothing changes
};

TEST_F(IniKeys, TheBufferGrowsByOneStepAtMost) {
  const GrowCase cases[] = {
      // Appending: text + key "=" + value + CR LF + terminator.
      {"append fits", "", 512, "k", std::string(507, 'v'), 512},
      {"append 512 to 1024", "", 512, "k", std::string(508, 'v'), 1024},
      {"append 1024 to 2048", "", 1024, "k", std::string(1020, 'v'), 2048},
      {"append 512 reaches 1024 exactly", "", 512, "k", std::string(1019, 'v'), 1024},
      {"append beyond one step", "", 512, "k", std::string(1020, 'v'), 0},
      // Replacing: the new text with its terminator and one byte more.
      {"replace fits", "k=1\r\n", 512, "k", std::string(506, 'v'), 512},
      {"replace 512 to 1024", "k=1\r\n", 512, "k", std::string(507, 'v'), 1024},
      {"replace 512 reaches 1024 exactly", "k=1\r\n", 512, "k", std::string(1018, 'v'), 1024},
      {"replace beyond one step", "k=1\r\n", 512, "k", std::string(1019, 'v'), 0},
  };
  for (const auto& c : cases) {
    Hold(c.text, c.size);
    INISetString(c.key.c_str(), c.value.c_str());
    if (c.sizeAfter == 0) {
      EXPECT_EQ(Text(), c.text) << c.name;
      EXPECT_EQ(BufferSize, c.size) << c.name;
      continue;
    }
    EXPECT_EQ(Text(), c.key + "=" + c.value + "\r\n") << c.name;
    EXPECT_EQ(BufferSize, c.sizeAfter) << c.name;
    // Every byte behind the text is zero.
    std::string block(INIBuffer, BufferSize);
    EXPECT_EQ(block.find_first_not_of('\0', Text().size()), std::string::npos) << c.name;
  }
}

TEST_F(IniKeys, SetStringChangesNothingWhenItCannot) {
  INISetString("k", "1");  // nothing open
  EXPECT_EQ(INIBuffer, nullptr);

  Hold("k=1\r\n", 512);
  INISetString(nullptr, "1");
  INISetString("k", nullptr);
  EXPECT_EQ(Text(), "k=1\r\n");

  emulator.failAlloc = [](uint32_t) { return true; };
  INISetString("k", "2");
  INISetString("j", std::string(600, 'v').c_str());
  EXPECT_EQ(Text(), "k=1\r\n");
  EXPECT_EQ(BufferSize, 512u);
}

}  // namespace
