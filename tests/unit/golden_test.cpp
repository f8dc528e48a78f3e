// The dialog and the stand-in video as the viewer sees them, pixel for pixel against the committed
// golden screenshots (tests/golden/), on both builds. `make golden` writes them again after an
// intended change.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "build_test.h"
#include "core/png_file.h"

namespace {

namespace fs = std::filesystem;

class Golden : public test::BuildTest {};

TEST_P(Golden, MatchesTheCommittedScreenshots) {
  const std::string golden = std::string(TOBRIN_SOURCE_DIR) + "/tests/golden";
  const std::string tap = Tap("Tobrin.tap");
  // The dialog over a fixed backdrop, the stand-in on its own; the screenshots land in dir_.
  for (const std::string& run :
       {"--backdrop " + golden + "/backdrop.png " + tap + " " + golden + "/dialog.tst",
        tap + " " + golden + "/standin.tst"}) {
    std::string command = "cd " + dir_ + " && " + test::Tapemu() + " " + run + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run << "\n" << output;
  }

  size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::vector<uint32_t> want, seen;
    int width = 0, height = 0, seenWidth = 0, seenHeight = 0;
    std::string error;
    ASSERT_TRUE(emu::ReadPng(golden + "/" + name, &want, &width, &height, &error))
        << error << "; a new screenshot? make golden";
    ASSERT_TRUE(emu::ReadPng(entry.path().string(), &seen, &seenWidth, &seenHeight, &error))
        << error;
    ASSERT_EQ(seenWidth * 10000 + seenHeight, width * 10000 + height);
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < want.size(); i++) {
      if (want[i] == seen[i]) continue;
      if (differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << "first at (" << first % size_t(width) << ", " << first / size_t(width)
                          << "): " << std::hex << seen[first] << " instead of " << want[first]
                          << "; run make golden if the change is meant";
    compared++;
  }
  size_t goldens = 0;
  for (const auto& entry : fs::directory_iterator(golden))
    goldens += entry.path().extension() == ".png" && entry.path().filename() != "backdrop.png";
  EXPECT_EQ(compared, goldens);
}

INSTANTIATE_TEST_SUITE_P(Builds, Golden, ::testing::Values("host", "mips"));

}  // namespace
