// tapemu as a command, on both builds: exit statuses, the files it writes on the host (trace,
// screenshots), the disk it is given, narration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "build_test.h"
#include "core/png_file.h"

namespace {

namespace fs = std::filesystem;

using test::Outcome;

class TapemuCommand : public test::BuildTest {
 protected:
  std::string Script(const std::string& text) {
    std::string path = dir_ + "/test.tst";
    std::ofstream(path) << text;
    return path;
  }

  // tapemu with these arguments, after the shell commands of prefix.
  Outcome Command(const std::string& args, const std::string& prefix = "") {
    return test::Shell(prefix + std::string(TOBRIN_BUILD_DIR) + "/tapemu " + args);
  }
};

TEST_P(TapemuCommand, ExitStatuses) {
  struct Case {
    const char* script;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"expect stopped\nkey 0x10001\nexpect passed\n", 0, ""},
      {"expect stopped\n\nexpect exists /NoSuchFile\nexpect stopped\n", 1,
       "test.tst:3: expect exists /NoSuchFile\n  expected: /NoSuchFile exists\n"
       "  seen:     /NoSuchFile does not exist"},
      {"key 0xE001\nexpect pixel 60 45 FF00FF00\n", 1, "expected: FF00FF00\n  seen:     FFFF0000"},
      {"expect stopped\nbogus 1\n", 2, "test.tst:2: unknown command bogus"},
      {"wait ten\n", 2, "test.tst:1: bad number for the ticks: ten"},
      {"wait 010\nwait 1 2\n", 2, "test.tst:2: usage: wait T"},
      {"play /DataFiles/none.rec\n", 2, "test.tst:1: no file /DataFiles/none.rec to play"},
      {"expect consumed\n", 2, "test.tst:1: expect consumed before any key"},
      {"key 0x10001\nexpect passed 0x10002\n", 1,
       "expected: the key passed on as 0x10002\n  seen:     passed on as 0x10001"},
      {"key 0x10001\nexpect passed 1 2\n", 2, "test.tst:2: usage: expect passed [CODE]"},
      {"puttext /a \\q\n", 2, "unknown escape \\q"},
      {"put /a 1 2\n", 2, "bad byte"},
      {"play /DataFiles/x.rec speed=2\n", 2, "unknown setting speed=2"},
      {"wait 1\nkey 0xE006\nwait 1\n", 4, "the TAP crashed with signal 11 (SEGV) at script line 2"},
  };
  for (const Case& c : cases) {
    Outcome run = Command(Tap("probe.tap") + " " + Script(c.script));
    EXPECT_EQ(run.status, c.status) << c.script << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.script << run.output;
  }
  // The whole script is checked before anything runs.
  std::string disk = dir_ + "/disk";
  fs::create_directory(disk);
  EXPECT_EQ(
      Command("--disk " + disk + " " + Tap("probe.tap") + " " + Script("put /made 00\nbogus\n"))
          .status,
      2);
  EXPECT_FALSE(fs::exists(disk + "/made"));

  EXPECT_EQ(Command("--no-such-option " + Tap("probe.tap")).status, 2);
  Outcome rate = Command("--rate fast " + Tap("probe.tap"));
  EXPECT_EQ(rate.status, 2);
  EXPECT_NE(rate.output.find("bad value for --rate: fast"), std::string::npos) << rate.output;
  Outcome model = Command("--model '70000 big 1' " + Tap("probe.tap"));
  EXPECT_EQ(model.status, 2);
  EXPECT_NE(model.output.find("bad value for --model: not a system id from 0 to 65535: 70000"),
            std::string::npos)
      << model.output;
  EXPECT_EQ(Command(Tap("probe.tap") + " " + dir_ + "/missing.tst").status, 2);
  Outcome notTap = Command(Tap("libtap.so"));
  EXPECT_EQ(notTap.status, 3) << notTap.output;
  EXPECT_NE(notTap.output.find("is not a TAP"), std::string::npos) << notTap.output;
  EXPECT_EQ(Command(Script("wait 1\n")).status, 3);
}

TEST_P(TapemuCommand, DiskIsUsedInPlaceAndKept) {
  std::string disk = dir_ + "/disk";
  fs::create_directories(disk + "/ProgramFiles");
  std::ofstream(disk + "/ProgramFiles/old.txt") << "old";
  Outcome run =
      Command("--disk " + disk + " " + Tap("Tobrin.tap") + " " +
              Script("expect text /ProgramFiles/old.txt old\nputtext /DataFiles/new.txt new\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::is_directory(disk + "/ProgramFiles/Settings/Tobrin"));
  std::ifstream made(disk + "/DataFiles/new.txt");
  std::string text;
  made >> text;
  EXPECT_EQ(text, "new");
}

TEST_P(TapemuCommand, TraceHasOneJsonLinePerCall) {
  std::string trace = dir_ + "/trace.jsonl";
  Outcome run = Command("--trace " + trace + " " + Tap("Tobrin.tap") + " " + Script("wait 2\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "{\"tick\": 0, \"call\": \"TAP_GetSystemVar\", \"args\": [1], \"result\": 0}");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "{\"tick\": 0, \"call\": \"TAP_Hdd_ChangeDir\", \"args\": "
                      "[\"/ProgramFiles\"], \"result\": 0}"),
            lines.end());
  // The idle event of the last tick reaches the plug-in, which asks for the host state first.
  const std::string state = "{\"tick\": 2, \"call\": \"TAP_GetState\", \"args\": [";
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.rfind(state, 0) == 0; }),
            lines.end());
}

TEST_P(TapemuCommand, TraceSurvivesACrash) {
  std::string trace = dir_ + "/trace.jsonl";
  Outcome run = Command("--trace " + trace + " " + Tap("probe.tap") + " " +
                        Script("key 0xE009\nkey 0xE006\n"));
  ASSERT_EQ(run.status, 4) << run.output;
  std::stringstream all;
  all << std::ifstream(trace).rdbuf();
  EXPECT_NE(all.str().find("\"call\": \"TAP_GetSystemId\""), std::string::npos);
}

TEST_P(TapemuCommand, ScreenshotsArePngs) {
  std::string shots = dir_ + "/shots";
  std::string own = dir_ + "/own.png";
  Outcome run = Command("--narrate --screenshots " + shots + " " + Tap("probe.tap") + " " +
                        Script("screenshot " + own + "\nkey 0xE001\nkey 0xE003\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  // Told where they end up, not where the confined run wrote them first.
  EXPECT_NE(run.output.find("Screenshot: " + shots + "/sync-0001.png"), std::string::npos)
      << run.output;
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  std::string error;
  ASSERT_TRUE(emu::ReadPng(shots + "/sync-0001.png", &pixels, &width, &height, &error)) << error;
  ASSERT_EQ(width, 720);
  ASSERT_EQ(height, 576);
  EXPECT_EQ(pixels[45 * 720 + 60], 0xFFFF0000u);
  EXPECT_EQ(pixels[21 * 720 + 11], 0xFF112233u);
  EXPECT_EQ(pixels[0], 0xFF000000u);
  ASSERT_TRUE(emu::ReadPng(shots + "/sync-0002.png", &pixels, &width, &height, &error)) << error;
  EXPECT_EQ(pixels[45 * 720 + 60], 0xFF000000u);
  ASSERT_TRUE(emu::ReadPng(own, &pixels, &width, &height, &error)) << error;
  EXPECT_EQ(pixels[45 * 720 + 60], 0xFF000000u);
  EXPECT_FALSE(fs::exists(shots + "/sync-0003.png"));
  for (const auto& entry : fs::directory_iterator(shots))
    EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
}

// A screenshot that cannot be written leaves what stood at its path as it was; one that can
// replaces the file whole.
TEST_P(TapemuCommand, AFailedScreenshotLeavesWhatWasThere) {
  std::string own = dir_ + "/own.png";
  std::ofstream(own) << "old";
  std::string script = Script("screenshot " + own + "\n");
  // Files of 512 bytes at most: the screen's picture does not fit.
  Outcome run = Command(Tap("probe.tap") + " " + script, "ulimit -f 1; trap '' XFSZ; ");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("cannot write " + own + ": File too large"), std::string::npos)
      << run.output;
  std::stringstream kept;
  kept << std::ifstream(own).rdbuf();
  EXPECT_EQ(kept.str(), "old");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"own.png", "test.tst"}));

  std::string fifo = dir_ + "/fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  run = Command(Tap("probe.tap") + " " + Script("screenshot " + fifo + "\n"));
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("cannot write " + fifo + ": it is a device, FIFO or socket"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(fs::is_fifo(fifo));

  run = Command(Tap("probe.tap") + " " + Script("screenshot " + own + "\n"));
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  std::string error;
  EXPECT_TRUE(emu::ReadPng(own, &pixels, &width, &height, &error)) << error;
}

TEST_P(TapemuCommand, BackdropShowsWhileSomethingPlays) {
  // 4 x 2: red on the left, blue on the right, and half transparent at the bottom right.
  std::string picture = dir_ + "/backdrop.png";
  const uint32_t pixels[8] = {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF,
                              0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0x800000FF};
  std::string error;
  ASSERT_TRUE(emu::WritePng(picture, pixels, 4, 2, &error)) << error;
  std::string script = Script(
      "file /DataFiles/a.rec blocks=50\nexpect pixel 10 10 FF000000\nplay /DataFiles/a.rec\n"
      "expect pixel 10 10 FFFF0000\nexpect pixel 500 10 FF0000FF\nexpect pixel 719 575 FF000080\n"
      "stop\nexpect pixel 10 10 FF000000\n");
  Outcome run = Command("--backdrop " + picture + " " + Tap("Tobrin.tap") + " " + script);
  EXPECT_EQ(run.status, 0) << run.output;
  run = Command("--backdrop " + dir_ + "/none.png " + Tap("Tobrin.tap") + " " + script);
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("none.png"), std::string::npos) << run.output;
}

TEST_P(TapemuCommand, NarrationTellsTheSteps) {
  Outcome run = Command("--narrate " + Tap("Tobrin.tap") + " " +
                        Script("#: Story line.\nfile /DataFiles/a.rec blocks=50\n"
                               "play /DataFiles/a.rec\nwait 12\nkey 0x1003C\nkey 0x1001E\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* told :
       {"The receiver starts Tobrin 1.2.", "Story line.", "created the folder \"Tobrin\"",
        "The receiver plays the recording /DataFiles/a.rec", "block 3 of 50",
        "You press the key 0x1003C (Stop): Tobrin 1.2 passes it on",
        "The playback of /DataFiles/a.rec ends.",
        "You press the key 0x1001E (OK): Tobrin 1.2 passes it on"})
    EXPECT_NE(run.output.find(told), std::string::npos) << told << "\n" << run.output;
}

// Names are told with the escapes a script writes them in: no control byte of theirs reaches
// the terminal.
TEST_P(TapemuCommand, NarrationEscapesControlBytes) {
  Outcome run = Command("--narrate " + Tap("Tobrin.tap") + " " +
                        Script("file /DataFiles/a\\x1b[2J\\x07.rec blocks=50\n"
                               "play /DataFiles/a\\x1b[2J\\x07.rec\nwait 12\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("The receiver plays the recording /DataFiles/a\\x1B[2J\\x07.rec"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find_first_of("\x07\x1b"), std::string::npos) << run.output;
}

// What happens inside one long wait is told at its own tick, in the order it happened.
TEST_P(TapemuCommand, NarrationTellsEachEventAtItsTick) {
  Outcome run = Command("--narrate " + Tap("Tobrin.tap") + " " +
                        Script("file /DataFiles/a.rec blocks=30\nplay /DataFiles/a.rec\nwait 1\n"
                               "wait 60\nplay /DataFiles/a.rec\nwait 12\nstop\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  size_t at = 0;
  for (const char* told :
       {"[tick 0] 1 tick passes (to tick 1).\n", "[tick 1] 60 ticks pass (to tick 61).\n",
        "         [tick 39] The playback of /DataFiles/a.rec ends.\n",
        "         [tick 39] Tobrin 1.2 wrote \"tb.lst\" (2184 bytes).\n",
        "[tick 73] The receiver stops the playback; no key reaches Tobrin 1.2.\n",
        "         The playback of /DataFiles/a.rec ends.\n"}) {
    size_t found = run.output.find(told, at);
    ASSERT_NE(found, std::string::npos) << told << "\n" << run.output;
    at = found;
  }
}

// The help says what a script's author needs beside the commands.
TEST_P(TapemuCommand, HelpNamesEscapesTicksKeysCallsAndTheSandbox) {
  if (GetParam() == "mips") GTEST_SKIP() << "one text for both builds";
  Outcome run = Command("--help");
  EXPECT_EQ(run.status, 0);
  // Wrapped for a terminal: the words are looked for with one space between them.
  std::string words;
  for (char c : run.output)
    if (!(c == ' ' || c == '\n') || (!words.empty() && words.back() != ' '))
      words += c == '\n' ? ' ' : c;
  for (const char* part : {"--timeout S",
                           "A tick is 1/100 s.",
                           "# and spaces included",
                           "\\xHH",
                           "0x1003C (Stop)",
                           "0x10042",
                           "0x10047 left",
                           "0x1001E OK",
                           "2 German",
                           " TAP_Hdd_Delete ",
                           " Appl_StartPlaybackMedia ",
                           " open write close",
                           "through dlsym",
                           "Landlock, with every right",
                           "the TAP's files are not confined to its disk",
                           "ASAN_OPTIONS, UBSAN_OPTIONS",
                           "protects the machine, not the verdict",
                           "5 tapemu itself failed",
                           "at most 4096 x 4096 pixels",
                           "at most 2048 bytes, 255 in one name",
                           "device, FIFO or socket",
                           "a script of at most 16 MiB"})
    EXPECT_NE(words.find(part), std::string::npos) << part;
}

INSTANTIATE_TEST_SUITE_P(Builds, TapemuCommand, ::testing::Values("host", "mips"));

}  // namespace
