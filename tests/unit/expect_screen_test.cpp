// "expect screen FILE.png [tolerance=N]" on both builds: the screen against a golden picture, the
// seen and difference pictures beside it on a failure, and --update-goldens.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "build_test.h"
#include "core/png_file.h"

namespace {

namespace fs = std::filesystem;

using test::Outcome;

// The stand-in video of a playing file, whose picture differs from pixel to pixel.
const char kShow[] =
    "file /DataFiles/Lake.rec blocks=8000\n"
    "play /DataFiles/Lake.rec at=1999\n"
    "wait 11\n";

class ExpectScreen : public test::BuildTest {
 protected:
  // tapemu, run in cwd, on the build's Tobrin.tap and a script of these lines at script.
  Outcome Tapemu(const std::string& options, const std::string& script, const std::string& lines,
                 const std::string& cwd = "") {
    Write(script, kShow + lines);
    return test::Shell("cd " + (cwd.empty() ? dir_ : cwd) + " && " + test::Tapemu() + " " +
                       options + " " + Tap("Tobrin.tap") + " " + dir_ + "/" + script);
  }

  std::vector<uint32_t> Picture(const std::string& name, int* width = nullptr,
                                int* height = nullptr) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(emu::ReadPng(dir_ + "/" + name, &pixels, &w, &h, &error)) << error;
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
  }
  void Save(const std::string& name, const std::vector<uint32_t>& pixels, int width = 720,
            int height = 576) {
    std::string error;
    ASSERT_TRUE(emu::WritePng(dir_ + "/" + name, pixels.data(), width, height, &error)) << error;
  }
  bool Exists(const std::string& name) { return fs::exists(dir_ + "/" + name); }
};

TEST_P(ExpectScreen, HoldsTheScreenAgainstAGoldenPictureChannelByChannel) {
  // No golden picture yet: a failure that leaves the screen beside where it belongs.
  Outcome missing = Tapemu("", "test.tst", "expect screen lake.png\n");
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_NE(missing.output.find("no golden picture: cannot read " + dir_ + "/lake.png"),
            std::string::npos)
      << missing.output;
  EXPECT_NE(missing.output.find("the screen:  " + dir_ + "/lake.seen.png"), std::string::npos)
      << missing.output;
  EXPECT_FALSE(Exists("lake.diff.png"));
  EXPECT_FALSE(Exists("lake.png"));
  const std::vector<uint32_t> screen = Picture("lake.seen.png");

  // --update-goldens writes it, and holds, and the failure's picture goes; then the same screen
  // holds without it.
  Outcome update = Tapemu("--update-goldens", "test.tst", "expect screen lake.png\n");
  EXPECT_EQ(update.status, 0) << update.output;
  EXPECT_NE(update.output.find("--update-goldens: wrote " + dir_ + "/lake.png"), std::string::npos)
      << update.output;
  EXPECT_EQ(Picture("lake.png"), screen);
  EXPECT_FALSE(Exists("lake.seen.png"));
  Outcome same = Tapemu("", "test.tst", "expect screen lake.png\n");
  EXPECT_EQ(same.status, 0) << same.output;
  EXPECT_FALSE(Exists("lake.seen.png"));

  // One pixel off by 3 in its green channel, another by 1 in its alpha.
  std::vector<uint32_t> off = screen;
  const size_t at = 300 * 720 + 400;
  off[at] = (off[at] & 0xFFFF00FF) | (((off[at] >> 8 & 0xFF) ^ 3) << 8);
  off[at + 1] ^= 0x01000000;
  Save("lake.png", off);
  const struct {
    std::string setting;
    int status;
    size_t differing;
  } cases[] = {{"", 1, 2},
               {" tolerance=1", 1, 1},
               {" tolerance=2", 1, 1},
               {" tolerance=3", 0, 0},
               {" tolerance=255", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // A pass takes away the pictures of the failure before it.
    Outcome run = Tapemu("", "test.tst", "expect screen lake.png" + c.setting + "\n");
    EXPECT_EQ(run.status, c.status) << run.output;
    if (c.status == 0) {
      EXPECT_FALSE(Exists("lake.seen.png"));
      EXPECT_FALSE(Exists("lake.diff.png"));
      continue;
    }
    EXPECT_NE(run.output.find(std::to_string(c.differing) + " pixels differ"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("the first at (400, 300)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("the screen:  " + dir_ + "/lake.seen.png"), std::string::npos);
    EXPECT_NE(run.output.find("differences: " + dir_ + "/lake.diff.png"), std::string::npos);
    EXPECT_EQ(Picture("lake.seen.png"), screen);
    std::vector<uint32_t> difference = Picture("lake.diff.png");
    ASSERT_EQ(difference.size(), screen.size());
    size_t red = 0;
    for (size_t i = 0; i < difference.size(); i++) red += difference[i] == 0xFFFF0000;
    EXPECT_EQ(red, c.differing);
    EXPECT_EQ(difference[at], 0xFFFF0000);
    // The rest is the golden picture in grey.
    EXPECT_EQ(difference[0] >> 16 & 0xFF, difference[0] & 0xFF);
  }
  EXPECT_EQ(Picture("lake.png"), off);  // a failure leaves the golden picture as it was

  // A picture of another size, and --update-goldens over a picture that differs.
  Save("lake.png", std::vector<uint32_t>(20 * 10, 0xFF000000), 20, 10);
  Outcome small = Tapemu("", "test.tst", "expect screen lake.png\n");
  EXPECT_EQ(small.status, 1);
  EXPECT_NE(small.output.find("the golden picture is 20 x 10 pixels, the screen 720 x 576"),
            std::string::npos)
      << small.output;
  EXPECT_FALSE(Exists("lake.diff.png"));
  Outcome again = Tapemu("--update-goldens", "test.tst", "expect screen lake.png\n");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(Picture("lake.png"), screen);
  EXPECT_FALSE(Exists("lake.seen.png"));

  // A FIFO is not read, which would wait for ever.
  ASSERT_EQ(mkfifo((dir_ + "/fifo.png").c_str(), 0644), 0);
  Outcome fifo = Tapemu("", "test.tst", "expect screen fifo.png\n");
  EXPECT_EQ(fifo.status, 1);
  EXPECT_NE(fifo.output.find("cannot read " + dir_ + "/fifo.png: it is not a file"),
            std::string::npos)
      << fifo.output;
}

// The golden picture is named from the script's folder, wherever tapemu runs; the first line that
// fails ends the run with the status of a failed expectation.
TEST_P(ExpectScreen, NamesGoldenPicturesFromTheScriptsFolder) {
  fs::create_directories(dir_ + "/suite/shots");
  fs::create_directories(dir_ + "/elsewhere");
  Outcome update = Tapemu("--update-goldens", "suite/test.tst",
                          "expect screen shots/lake.png\nexpect screen " + dir_ + "/absolute.png\n",
                          dir_ + "/elsewhere");
  EXPECT_EQ(update.status, 0) << update.output;
  EXPECT_TRUE(Exists("suite/shots/lake.png"));
  EXPECT_TRUE(Exists("absolute.png"));
  EXPECT_TRUE(fs::is_empty(dir_ + "/elsewhere"));
  Outcome check = Tapemu("", "suite/test.tst",
                         "expect screen shots/lake.png\nkey 0x10026\nexpect screen shots/lake.png\n"
                         "expect screen shots/lake.png\n",
                         dir_ + "/elsewhere");
  EXPECT_EQ(check.status, 1) << check.output;
  EXPECT_EQ(check.output.rfind(dir_ + "/suite/test.tst:6: expect screen shots/lake.png", 0), 0u)
      << check.output;
  EXPECT_TRUE(Exists("suite/shots/lake.seen.png"));
  EXPECT_TRUE(Exists("suite/shots/lake.diff.png"));
}

TEST_P(ExpectScreen, BadLinesAreScriptErrors) {
  const struct {
    std::string line, says;
  } cases[] = {
      {"expect screen", "usage: expect screen FILE.png [tolerance=N]"},
      {"expect screen a\\x00.png", "usage: expect screen FILE.png [tolerance=N]"},
      {"expect screen a.png tolerance=256", "the tolerance is 0 to 255: tolerance=256"},
      {"expect screen a.png tolerance=-1", "bad number for tolerance: -1"},
      {"expect screen a.png exact", "unknown setting exact"},
      {"expect screen a.png tolerance=1 tolerance=2", "usage: expect screen"},
  };
  for (const auto& c : cases) {
    Outcome run = Tapemu("", "test.tst", c.line + "\n");
    EXPECT_EQ(run.status, 2) << c.line;
    EXPECT_NE(run.output.find("test.tst:4: " + c.says), std::string::npos) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, ExpectScreen, ::testing::Values("host", "mips"));

}  // namespace
