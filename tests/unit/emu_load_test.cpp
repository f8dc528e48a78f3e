// tapemu refuses what is not a loadable TAP, with one line and status 3, and writes nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/loader.h"
#include "support.h"

namespace {

using test::Outcome;

Outcome Tapemu(const std::string& args) { return test::Shell(test::Tapemu() + " " + args); }

struct NotATap : ::testing::Test {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tapemu-test-" + std::to_string(getpid()));
  std::filesystem::path disk = folder / "disk";
  void SetUp() override { std::filesystem::create_directories(disk); }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return (folder / name).string();
  }
};

TEST_F(NotATap, IsRefusedWithOneLineAndStatusThree) {
  std::string elfHeader = std::string(
                              "\x7f"
                              "ELF\x02\x01\x01",
                              7) +
                          std::string(11, '\0');
  const std::string seeds = std::string(TOBRIN_SOURCE_DIR) + "/tests/fuzz/corpus/tapfile/";
  const struct {
    std::string file;
    const char* says;
  } cases[] = {
      {(folder / "missing.tap").string(), "cannot open"},
      {Write("text.tap", "just text, long enough to be read"), "not an ELF file"},
      {Write("arm.tap", elfHeader + "\x28" + std::string(40, '\0')), "another architecture"},
      {std::string(TOBRIN_BUILD_DIR) + "/libtap.so", "no __tap_Header__"},
      // Whole, but its hash table's filter runs 2 GiB past it: the system loader faults on it.
      {seeds + "damaged_hash_table", "the system loader fails on it"},
      // It needs a library whose name holds a line end, which the system loader's message names.
      {seeds + "needed_name_with_a_line_end", "cannot open shared object file"},
      // A fini table without its size: the system loader would fault when it closes it.
      {seeds + "damaged_fini_table", "a table of its constructors or destructors lies outside it"},
      // A destructor at the file's first byte, which is not code: the loader would jump there.
      {seeds + "fini_outside_the_code", "its constructor or destructor lies outside its code"},
      // Tables and names that the loader reads where the file maps nothing: what it finds there
      // differs from process to process.
      {seeds + "string_table_outside", "its string table lies outside it"},
      {seeds + "needed_name_past_its_table", "a name it needs lies outside its string table"},
      {seeds + "hash_table_outside", "its symbol or hash table lies outside it"},
      // Its first part runs over its second: the loader would map the second over other memory.
      {seeds + "segments_overlapping", "its loaded parts overlap or are out of order"},
      // A relocation 2 GiB past the file: the loader would write into whatever lies there.
      {seeds + "relocation_outside", "a relocation of it writes outside it"},
  };
  for (const auto& c : cases) {
    Outcome run = Tapemu("--disk " + disk.string() + " " + c.file);
    EXPECT_EQ(run.status, 3) << c.file;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(disk)) << c.file;
  }
}

// The file is read twice, for the ELF checks and for those of its tables: the second read holds
// only what passes the first checks again, whatever became of the file in between.
TEST(Loader, ChecksTheBytesItReadsForItsTables) {
  std::vector<uint8_t> whole = emu::FileBytes(test::HostTap());
  ASSERT_GT(whole.size(), 4096u);
  EXPECT_EQ(emu::TablesOutside(whole, "whole.tap"), "");
  int copy = emu::WithoutConstructors(whole);
  EXPECT_GE(copy, 0);
  close(copy);
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 200);
  EXPECT_EQ(emu::TablesOutside(cut, "cut.tap").rfind("cut.tap is truncated: ", 0), 0u);
  EXPECT_EQ(emu::WithoutConstructors(cut), -1);
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'E', 'L', 'F'};
  EXPECT_EQ(emu::TablesOutside(text, "text.tap"), "text.tap is not an ELF file");
}

TEST(Tapemu, BadOptionsExitWithStatusTwo) {
  EXPECT_EQ(Tapemu("--chdir-ok 2 " + test::HostTap()).status, 2);
  EXPECT_EQ(Tapemu("--without nothing " + test::HostTap()).status, 2);
  EXPECT_EQ(Tapemu("").status, 2);
}

TEST(Tapemu, StartsBothBuilds) {
  for (const std::string& tap : {test::HostTap(), test::MipsTap()}) {
    Outcome run = Tapemu(tap);
    EXPECT_EQ(run.status, 0) << tap << ": " << run.output;
  }
}

}  // namespace
