// The script checker, the number parser that options and scripts share, and the bounded record
// of calls.
#include <gtest/gtest.h>

#include "core/number.h"
#include "core/trace.h"
#include "script/script.h"

namespace {

TEST(CheckScript, GivesTheFirstErrorWithItsLine) {
  const struct {
    const char* text;
    const char* error;  // empty: sound
  } cases[] = {
      {"wait 1\nkey 0x10001 # a comment\nexpect passed\n", ""},
      {"", ""},
      {"wait 1\nbogus\nwait x\n", "2: unknown command bogus (tapemu --help lists the commands)"},
      {"plya /a.rec\n",
       "1: unknown command plya: did you mean play? (tapemu --help lists the commands)"},
      {"expect stoped\n",
       "1: unknown expectation stoped: did you mean stopped? (tapemu --help lists the "
       "expectations)"},
      {"puttext # a comment\n", "1: usage: puttext PATH TEXT"},
      {"expect call Nope\n", "1: no host call is named Nope (tapemu --help lists them)"},
      {"#: a story line\nkey 0x10001 0x\n", "2: bad number for a key code: 0x"},
      {"puttext /a \\x4\n", "1: bad escape \\x in: \\x4"},
      {"play a.rec\r\n", "1: not a path from the disk's root: a.rec"},
      {"file /a.rec blocks=1 \x01\n", "1: unknown setting \\x01"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(emu::CheckScript(c.text, &error), c.error[0] == '\0') << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ParseNumber, DecimalOrHexAndNothingElse) {
  const struct {
    const char* text;
    std::optional<uint32_t> value;
  } cases[] = {
      {"0", 0u},          {"010", 10u},        {"0x1F", 31u},
      {"0XfF", 255u},     {"4294967295", ~0u}, {"0xFFFFFFFF", ~0u},
      {"4294967296", {}}, {"0x100000000", {}}, {"", {}},
      {"0x", {}},         {"+5", {}},          {"-1", {}},
      {" 5", {}},         {"5 ", {}},          {"1e3", {}},
      {"0x1G", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(emu::ParseNumber(c.text), c.value) << c.text;
}

emu::Call Named(const char* name, std::vector<emu::Value> args, uint32_t tick = 0) {
  return {tick, name, std::move(args), emu::Value::Null()};
}

TEST(Trace, KeepsAWindowOfCallsAndEveryNameThroughout) {
  emu::Trace trace;
  trace.Record(Named("TAP_Hdd_Exist", {emu::Value::Text("a")}, 7));
  for (uint32_t i = 0; i < emu::Trace::kWindow + 10; i++)
    trace.Record({i, "TAP_GetTick", {}, emu::Value::Number(i)});
  EXPECT_EQ(trace.calls().size(), emu::Trace::kWindow);
  EXPECT_EQ(trace.calls().back().tick, emu::Trace::kWindow + 9);
  const emu::NamedCalls* exist = trace.Find("TAP_Hdd_Exist");
  ASSERT_NE(exist, nullptr);
  ASSERT_EQ(exist->distinct.size(), 1u);
  EXPECT_EQ(exist->distinct[0].tick, 7u);
  const emu::NamedCalls* tick = trace.Find("TAP_GetTick");
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->count, emu::Trace::kWindow + 10);
  EXPECT_EQ(tick->distinct.size(), 1u);  // the results differ, the arguments do not
  ASSERT_EQ(tick->latest.size(), emu::NamedCalls::kLatest);
  EXPECT_EQ(tick->latest.back().tick, emu::Trace::kWindow + 9);
  EXPECT_EQ(trace.Find("TAP_Hdd_Delete"), nullptr);
  trace.Clear();
  EXPECT_EQ(trace.Find("TAP_GetTick"), nullptr);
}

TEST(Trace, SaysWhenItStoppedKeepingNewArguments) {
  emu::Trace trace;
  for (size_t i = 0; i <= emu::NamedCalls::kDistinct; i++)
    trace.Record(Named("TAP_MemAlloc", {emu::Value::Number(int64_t(i))}));
  const emu::NamedCalls* calls = trace.Find("TAP_MemAlloc");
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(calls->distinct.size(), emu::NamedCalls::kDistinct);
  EXPECT_TRUE(calls->overflowed);
}

}  // namespace
