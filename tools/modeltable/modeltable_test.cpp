// The model list parser, the table's bytes, and the tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/model_table.h"
#include "le.h"

namespace {

// The first field is the id and the last the remote type, each decimal or 0x hex; what lies
// between is the name. The line with tabs shows that the outer blanks and the carriage return go
// while the double space inside the name stays.
TEST(ModelTable, ParsesALineOfTheList) {
  const struct {
    const char* line;
    uint16_t id;
    const char* name;
    uint32_t remote;
  } cases[] = {
      {"22010 CRP-2401CI+ 1", 22010, "CRP-2401CI+", 1},
      {"0x1234 TRF-2400 2", 0x1234, "TRF-2400", 2},
      {"  65535\tTF 7700  HDPVR\t0xFFFFFFFF \r", 65535, "TF 7700  HDPVR", 0xFFFFFFFF},
      {"0 x 0", 0, "x", 0},
  };
  for (const auto& c : cases) {
    emu::Model model;
    std::string error;
    ASSERT_TRUE(emu::ParseModel(c.line, &model, &error)) << c.line << ": " << error;
    EXPECT_EQ(model.systemId, c.id) << c.line;
    EXPECT_EQ(model.name, c.name) << c.line;
    EXPECT_EQ(model.remoteType, c.remote) << c.line;
  }
}

// Covers missing fields, a sign, trailing letters, 0x without digits, and numbers just past their
// field: 65536 for the 16-bit id and 0x100000000 for the 32-bit remote type. Each refusal must
// also leave a message.
TEST(ModelTable, RefusesWhatIsNotAModel) {
  // An entry has its name at offset 4 and its remote type at 320, which leaves 316 bytes: 315
  // characters and the ending zero.
  const std::string longest(315, 'n');
  const char* const bad[] = {"",       "1234",           "1234 2",    "65536 big 1",
                             "-1 x 1", "12x name 1",     "0x name 1", "1 name 0x100000000",
                             "1 name", "99999999999 x 1"};
  for (const char* line : bad) {
    emu::Model model;
    std::string error;
    EXPECT_FALSE(emu::ParseModel(line, &model, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
  emu::Model model;
  std::string error;
  EXPECT_TRUE(emu::ParseModel("1 " + longest + " 1", &model, &error));
  EXPECT_FALSE(emu::ParseModel("1 " + longest + "n 1", &model, &error));
}

TEST(ModelTable, AListSkipsCommentsAndBlankLinesAndNamesItsBadLine) {
  std::vector<emu::Model> models;
  std::string error;
  // Also takes a line ending in CR LF, a line of blanks only, and a last line without a newline.
  ASSERT_TRUE(emu::ParseModelList("# id name remote\n\n1 A 1\r\n  \n2 B 2", &models, &error));
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[1].name, "B");
  models.clear();
  EXPECT_FALSE(emu::ParseModelList("1 A 1\n\n70000 B 2\n", &models, &error));
  // rfind with position 0 matches only at the start of the text. The blank second line counts, so
  // the number is the one an editor shows.
  EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
}

TEST(ModelTable, WritesTheHeaderAndOneEntryPerModel) {
  std::string table = emu::EncodeModelTable({{0x1234, "TRF-2400", 2}, {0xABCD, "X", 7}});
  // A header of 20 bytes and 348 for each model, 716 here.
  ASSERT_EQ(table.size(), 20u + 2 * 348);
  auto* bytes = reinterpret_cast<const uint8_t*>(table.data());
  // The bytes of 0x12345678 with the lowest first.
  EXPECT_EQ(table.substr(0, 4), "\x78\x56\x34\x12");
  EXPECT_EQ(ReadLE32(bytes + 4), 0u);
  EXPECT_EQ(ReadLE32(bytes + 8), 0u);
  EXPECT_EQ(ReadLE32(bytes + 12), 2u);
  EXPECT_EQ(ReadLE32(bytes + 16), 0u);
  const uint8_t* second = bytes + 20 + 348;
  EXPECT_EQ(ReadLE16(bytes + 20), 0x1234u);
  // The explicit length of 9 takes the ending zero into the comparison.
  EXPECT_EQ(table.substr(24, 9), std::string("TRF-2400\0", 9));
  EXPECT_EQ(ReadLE32(bytes + 20 + 320), 2u);
  EXPECT_EQ(ReadLE16(second), 0xABCDu);
  EXPECT_EQ(ReadLE32(second + 320), 7u);
  // Everything else is zero.
  size_t nonZero = 0;
  for (uint8_t b : table) nonZero += b != 0;
  // Four bytes of the leading mark and one of the count, then for each model the id, the name's
  // characters and the remote type. This works because both bytes of each id are nonzero and the
  // other numbers fit one byte.
  EXPECT_EQ(nonZero, 4u + 1 + (2 + 8 + 1) + (2 + 1 + 1));
  // An empty list still gives the whole header, with a count of zero.
  EXPECT_EQ(emu::EncodeModelTable({}), std::string("\x78\x56\x34\x12", 4) + std::string(16, '\0'));
}

TEST(ModelTable, TheToolWritesTheTableOfItsList) {
  auto folder = std::filesystem::temp_directory_path() /
                ("modeltable-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of its statement, so the list is on disk before the
  // tool starts. The result is the wait status from system, zero when the tool succeeds.
  auto run = [&](const std::string& list) {
    std::ofstream(folder / "models.txt", std::ios::binary) << list;
    std::string command = std::string(MODELTABLE) + " " + (folder / "models.txt").string() + " " +
                          (folder / "FirmwareTMS.dat").string() + " 2>/dev/null";
    return system(command.c_str());
  };
  ASSERT_EQ(run("# models\n0x1234 TRF-2400 2\n22010 CRP-2401CI+ 1\n"), 0);
  std::ifstream in(folder / "FirmwareTMS.dat", std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, emu::EncodeModelTable({{0x1234, "TRF-2400", 2}, {22010, "CRP-2401CI+", 1}}));
  EXPECT_NE(run("0x1234 TRF-2400\n"), 0);
  // A table that does not reach the disk is named with the reason, not ended in silence.
  std::ofstream(folder / "models.txt", std::ios::binary) << "0x1234 TRF-2400 2\n";
  // /dev/full can be opened but refuses data with ENOSPC. The table is only 368 bytes and can wait
  // in the stdio buffer, so the failure may not show before fclose.
  std::string full = std::string(MODELTABLE) + " " + (folder / "models.txt").string() +
                     " /dev/full 2>" + (folder / "error").string();
  // system returns a wait status with the exit code in its second byte, so this is exit code 1.
  EXPECT_EQ(system(full.c_str()), 1 << 8);
  std::ifstream error(folder / "error");
  std::string said((std::istreambuf_iterator<char>(error)), std::istreambuf_iterator<char>());
  EXPECT_EQ(said, "modeltable: cannot write /dev/full: No space left on device\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
