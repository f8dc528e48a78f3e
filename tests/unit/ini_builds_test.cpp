// "tb.ini" as both builds of the plug-in leave it after a start in tapemu: the MIPS file a viewer
// installs runs under qemu.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "support.h"

namespace {

namespace fs = std::filesystem;

struct IniBuilds : ::testing::Test {
  fs::path disk = fs::temp_directory_path() / ("tapemu-ini-" + std::to_string(getpid()));
  fs::path ini = disk / "ProgramFiles/Settings/Tobrin/tb.ini";
  void TearDown() override { fs::remove_all(disk); }

  // A fresh disk, holding the file unless it is null; the TAP started on it.
  int StartOn(const std::string& tap, const std::optional<std::string>& file) {
    fs::remove_all(disk);
    fs::create_directories(ini.parent_path());
    if (file) std::ofstream(ini, std::ios::binary) << *file;
    std::string command = test::Tapemu() + " --disk " + disk.string() + " " + tap + " 2>&1";
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Ini() {
    std::ifstream in(ini, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
  }
};

TEST_F(IniBuilds, WriteTheKeysAndKeepTheViewersLines) {
  const std::string zeroInside("Startkey=65540\r\n\0; after\r\n", 27);
  const struct {
    const char* name;
    std::optional<std::string> file;
    std::string written;
  } cases[] = {
      {"fresh disk", std::nullopt, "Startkey=65609\r\nDelkey=65574\r\n"},
      {"out of range", "Startkey=70000\r\nDelkey=0\r\n", "Startkey=65609\r\nDelkey=65536\r\n"},
      {"viewer's lines", "; hot keys\r\n#Startkey=1\r\n\r\nStartKey=65600\nOther=x\r\nDelkey=65574",
       "; hot keys\r\n#Startkey=1\r\n\r\nStartkey=65600\nOther=x\r\nDelkey=65574\r\n"},
      {"zero byte inside", zeroInside, zeroInside},
  };
  for (const std::string& tap : {test::HostTap(), test::MipsTap()}) {
    for (const auto& c : cases) {
      ASSERT_EQ(StartOn(tap, c.file), 0) << tap << ": " << c.name;
      EXPECT_EQ(Ini(), c.written) << tap << ": " << c.name;
    }
  }
}

}  // namespace
