// The dialog and the stand-in video as the viewer sees them, pixel for pixel against the committed
// golden screenshots (tests/golden/), on both builds, through the scripts' "expect screen" lines.
// `make golden` writes them again after an intended change. A failure keeps the screen and its
// differences in build/<build folder>/golden-failures/<build>/.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "build_test.h"

namespace {

namespace fs = std::filesystem;

class Golden : public test::BuildTest {};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_P(Golden, MatchesTheCommittedScreenshots) {
  const std::string golden = std::string(TOBRIN_SOURCE_DIR) + "/tests/golden";
  const std::string kept = std::string(TOBRIN_BUILD_DIR) + "/golden-failures/" + GetParam();
  fs::remove_all(kept);
  // Run on copies, so that the pictures of a failure land in the test's folder, not in the source.
  for (const auto& entry : fs::directory_iterator(golden))
    fs::copy_file(entry.path(), dir_ + "/" + entry.path().filename().string());
  const std::string tap = Tap("Tobrin.tap");
  for (const std::string& run :
       {"--backdrop " + dir_ + "/backdrop.png " + tap + " " + dir_ + "/dialog.tst",
        tap + " " + dir_ + "/standin.tst"}) {
    auto [status, output] = test::Shell(test::Tapemu() + " " + run);
    bool passed = status == 0;
    if (!passed) {
      fs::create_directories(kept);
      for (const auto& entry : fs::directory_iterator(dir_)) {
        std::string name = entry.path().filename().string();
        if (std::regex_search(name, std::regex("[.](seen|diff)[.]png$")))
          fs::copy_file(entry.path(), kept + "/" + name, fs::copy_options::overwrite_existing);
      }
    }
    // Named where they are kept; the rest of the run's paths where they come from.
    output = std::regex_replace(output, std::regex(dir_ + "/([^ ;,]*[.](seen|diff)[.]png)"),
                                kept + "/$1");
    EXPECT_TRUE(passed) << Replaced(output, dir_, golden)
                        << "run make golden if the change is meant";
  }

  // Every golden screenshot is one that a script holds the screen against.
  std::set<std::string> named, goldens;
  for (const char* script : {"/dialog.tst", "/standin.tst"}) {
    std::ifstream in(golden + script);
    std::smatch match;
    for (std::string line; std::getline(in, line);)
      if (std::regex_match(line, match, std::regex("expect screen (\\S+)"))) named.insert(match[1]);
  }
  for (const auto& entry : fs::directory_iterator(golden))
    if (entry.path().extension() == ".png" && entry.path().filename() != "backdrop.png")
      goldens.insert(entry.path().filename().string());
  EXPECT_EQ(named, goldens);
}

INSTANTIATE_TEST_SUITE_P(Builds, Golden, ::testing::Values("host", "mips"));

}  // namespace
