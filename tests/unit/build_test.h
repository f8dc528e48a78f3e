// A test of tapemu on one build ("host" or "mips", the parameter): a fresh folder of its own,
// removed at the end, and every process the test started, however deep, waited for.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support.h"

namespace test {

class BuildTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tapemu-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(AdoptOrphans());
  }
  void TearDown() override {
    WaitForEveryProcess();
    std::filesystem::remove_all(dir_);
  }

  bool mips() const { return GetParam() == "mips"; }
  std::string Build() const {
    return mips() ? std::string(TOBRIN_MIPS_DIR) : std::string(TOBRIN_BUILD_DIR);
  }
  // A TAP of the build under test.
  std::string Tap(const std::string& name) const { return Build() + "/" + name; }
  // A file in the test's folder with these bytes; its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir_;
};

}  // namespace test
