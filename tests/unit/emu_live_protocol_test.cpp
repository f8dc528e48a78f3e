// What the --serve server takes from its emulator process, which shares the TAP's memory: JSON
// of one value and nothing after it, strings only in the form the process writes them, the log
// only in its one shape.
#include <gtest/gtest.h>

#include <string>

#include "live/live.h"
#include "live/protocol.h"

namespace {

TEST(LiveProtocol, JsonIsOneValueAndNothingElse) {
  for (const char* good :
       {"{}", "[]", "0", "-1.5e+3", "true", "null", "\"a\\u00e9\\n\"", " {\"a\": [1, {\"b\": null}]} ",
        "{\"tick\": 4, \"playing\": null, \"dialog\": \"yes\"}"})
    EXPECT_TRUE(emu::JsonValid(good)) << good;
  for (const char* bad :
       {"", "{", "{}{}", "{} x", "{\"a\" 1}", "{\"a\": 1,}", "[1 2]", "01", "1.", "-", "tru",
        "\"\\x41\"", "\"\\u12\"", "\"a", "\"tab\there\"", "{a: 1}", "[1,]", "'a'"})
    EXPECT_FALSE(emu::JsonValid(bad)) << bad;
  // Nesting is bounded, so that no line of brackets runs the checker out of stack.
  EXPECT_TRUE(emu::JsonValid(std::string(16, '[') + std::string(16, ']')));
  EXPECT_FALSE(emu::JsonValid(std::string(17, '[') + std::string(17, ']')));
  EXPECT_FALSE(emu::JsonValid(std::string(100000, '[')));
}

TEST(LiveProtocol, StringsComeBackByteForByte) {
  std::string every;
  for (int c = 0; c < 256; c++) every += char(c);
  EXPECT_EQ(emu::JsonStringBytes(emu::JsonString(every)), every);
  EXPECT_EQ(emu::JsonStringBytes("\"\""), "");
  // Only the escapes the process writes; no byte it would have escaped comes raw.
  for (const char* bad : {"", "\"", "abc", "\"a\" ", "\"\\n\"", "\"\\u0100\"", "\"\\u00E9\"",
                          "\"\xc3\xa9\"", "\"a\nb\"", "\"\\\"", "\"a\"\"b\""})
    EXPECT_FALSE(emu::JsonStringBytes(bad)) << bad;
}

TEST(LiveProtocol, TheLogHasOneShape) {
  auto log = emu::ParseLog(
      "{\"narration\": [\"[tick 5] You press OK.\", \"Caf\\u00e9\"], \"calls\": [\"TAP_Osd_Sync()\"]}");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->narration, (std::vector<std::string>{"[tick 5] You press OK.", "Caf\xe9"}));
  EXPECT_EQ(log->calls, (std::vector<std::string>{"TAP_Osd_Sync()"}));
  ASSERT_TRUE(emu::ParseLog("{\"narration\": [], \"calls\": []}"));
  for (const char* bad : {
           "{\"narration\": [], \"calls\": []} ",
           "{\"calls\": [], \"narration\": []}",
           "{\"narration\": [1], \"calls\": []}",
           "{\"narration\": [\"a\",\"b\"], \"calls\": []}",
           "{\"narration\": [\"a\"], \"calls\": [], \"reply\": 999}",
           "{\"narration\": [\"a\\u0022\"], \"calls\": [\"x\"]",
           "{\"narration\": [\"\xff\"], \"calls\": []}",
       })
    EXPECT_FALSE(emu::ParseLog(bad)) << bad;
}

}  // namespace
