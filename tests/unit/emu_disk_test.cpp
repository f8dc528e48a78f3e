// The emulated disk keeps every TAP path below its root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support.h"

namespace {

TEST(DiskPaths, NormalizeStaysBelowTheRoot) {
  const struct {
    const char* folder;
    const char* name;
    const char* path;
  } cases[] = {
      {"/ProgramFiles", "Settings", "/ProgramFiles/Settings"},
      {"/ProgramFiles", "/DataFiles/x.rec", "/DataFiles/x.rec"},
      {"/ProgramFiles", "../../../etc/passwd", "/etc/passwd"},
      {"/", "..", "/"},
      {"/a", "./b//c/../d", "/a/b/d"},
      {"/a", "/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(emu::Disk::Normalize(c.folder, c.name), c.path) << c.name;
  EXPECT_FALSE(emu::Disk::Normalize("/", ""));
  EXPECT_FALSE(emu::Disk::Normalize("/", nullptr));
}

struct HostFiles : ::testing::Test {
  emu::Emulator emulator{test::Options()};
  void SetUp() override { emulator.Start(test::IdleInit); }
};

TEST_F(HostFiles, SymbolicLinksOnTheHostAreNotFollowed) {
  std::string root = emulator.disk().root();
  ASSERT_EQ(symlink("/etc", (root + "/DataFiles/out").c_str()), 0);
  ASSERT_EQ(symlink("/etc/passwd", (root + "/DataFiles/passwd").c_str()), 0);
  ASSERT_EQ(TAP_Hdd_ChangeDir("/DataFiles"), 0);
  EXPECT_EQ(TAP_Hdd_Exist("out"), 0);
  EXPECT_EQ(TAP_Hdd_ChangeDir("out"), 1);
  EXPECT_EQ(TAP_Hdd_Fopen("passwd"), nullptr);
  EXPECT_EQ(TAP_Hdd_Fopen("out/passwd"), nullptr);
  EXPECT_NE(TAP_Hdd_Create("out/new", ATTR_NORMAL), 0);
  EXPECT_EQ(TAP_Hdd_Fopen("../../../etc/passwd"), nullptr);  // that is /etc/passwd on the disk
}

// A FIFO would make the TAP's open wait for ever, a device node would take what it writes: both
// are refused as links are, and stay as they are.
TEST_F(HostFiles, FifosAndDevicesAreNotFiles) {
  std::string fifo = emulator.disk().root() + "/DataFiles/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(TAP_Hdd_ChangeDir("/DataFiles"), 0);
  EXPECT_EQ(TAP_Hdd_Exist("fifo"), 0);
  EXPECT_EQ(TAP_Hdd_Fopen("fifo"), nullptr);
  EXPECT_NE(TAP_Hdd_Create("fifo", ATTR_NORMAL), 0);
  EXPECT_NE(TAP_Hdd_Delete("fifo"), 0);
  EXPECT_FALSE(emulator.disk().WriteFile("/DataFiles/fifo", "x"));
  EXPECT_EQ(emulator.disk().Refusal("/DataFiles/fifo"),
            "a device, FIFO or socket stands there, not a file or folder");
  struct stat info;
  EXPECT_TRUE(stat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
  // A node of the null device, where the system lets this process make one.
  std::string device = emulator.disk().root() + "/DataFiles/null";
  if (mknod(device.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0) {
    EXPECT_EQ(TAP_Hdd_Fopen("null"), nullptr);
    EXPECT_FALSE(emulator.disk().WriteFile("/DataFiles/null", "x"));
    EXPECT_NE(TAP_Hdd_Delete("null"), 0);
    EXPECT_TRUE(stat(device.c_str(), &info) == 0 && S_ISCHR(info.st_mode));
  }
}

// The TAP's calls meet the limit the scripts meet.
TEST_F(HostFiles, PathsBeyondTheLimitStandForNothing) {
  std::string name(emu::Disk::kMaxName, 'n');
  EXPECT_EQ(TAP_Hdd_Create(("/DataFiles/" + name).c_str(), ATTR_FOLDER), 0);
  EXPECT_NE(TAP_Hdd_Create(("/DataFiles/" + name + "n").c_str(), ATTR_FOLDER), 0);
  std::string deep;
  while (deep.size() <= emu::Disk::kMaxPath) deep += "/a";
  EXPECT_TRUE(emulator.disk().MakeFolders(deep.substr(0, emu::Disk::kMaxPath)));
  EXPECT_NE(TAP_Hdd_Create((deep + "/f").c_str(), ATTR_NORMAL), 0);
  EXPECT_EQ(TAP_Hdd_Exist(deep.c_str()), 0);
  EXPECT_EQ(TAP_Hdd_Exist(deep.substr(0, emu::Disk::kMaxPath).c_str()), 1);
}

TEST_F(HostFiles, FilesOpenAtTheStartAndMoveWholeItems) {
  ASSERT_EQ(TAP_Hdd_ChangeDir("/DataFiles"), 0);
  EXPECT_EQ(TAP_Hdd_Create("f.txt", ATTR_NORMAL), 0);
  TapFile* file = TAP_Hdd_Fopen("f.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(TAP_Hdd_Fwrite("abcdefg", 3, 2, file), 2u);
  EXPECT_EQ(TAP_Hdd_Flen(file), 6u);
  EXPECT_EQ(TAP_Hdd_Fseek(file, 0, 0), 0u);
  char buffer[8] = {};
  EXPECT_EQ(TAP_Hdd_Fread(buffer, 4, 2, file), 1u);  // six bytes: one whole item of four
  EXPECT_STREQ(buffer, "abcdef");
  EXPECT_EQ(TAP_Hdd_Fseek(file, 0, 2), 6u);
  TAP_Hdd_Fclose(file);
  EXPECT_NE(TAP_Hdd_Exist("f.txt"), 0);
  EXPECT_EQ(TAP_Hdd_Delete("f.txt"), 0);
  EXPECT_EQ(TAP_Hdd_Exist("f.txt"), 0);
  EXPECT_EQ(TAP_Hdd_Create("sub", ATTR_FOLDER), 0);
  EXPECT_TRUE(emulator.disk().IsFolder("/DataFiles/sub"));
}

TEST_F(HostFiles, ChangeDirReportsFailureWithTheOtherValue) {
  EXPECT_EQ(TAP_Hdd_ChangeDir("/missing"), 1);
  EXPECT_EQ(emulator.currentFolder(), "/ProgramFiles");
  EXPECT_EQ(TAP_Hdd_ChangeDir("/"), 0);
  EXPECT_EQ(std::string(emulator.task().currentFolder->path), "/mnt/hd");
}

// The disk in memory answers every host call as a host folder does: the same calls on both give
// the same results, and leave the same files.
std::vector<std::string> FileCalls(bool inMemory) {
  emu::Options options = test::Options();
  options.memoryDisk = inMemory;
  emu::Emulator emulator(options);
  emulator.Start(test::IdleInit);
  emu::Disk& disk = emulator.disk();
  disk.MakeSparseFile("/DataFiles/big.rec", 100000);
  disk.WriteFile("/DataFiles/Old/tb.lst", "abc");
  std::vector<std::string> seen;
  auto note = [&](const std::string& what) { seen.push_back(what); };

  TAP_Hdd_ChangeDir("/DataFiles");
  TapFile* big = TAP_Hdd_Fopen("big.rec");
  char buffer[16];
  memset(buffer, 'x', sizeof buffer);
  TAP_Hdd_Fseek(big, 99990, 0);
  TAP_Hdd_Fread(buffer, 1, 16, big);  // ten zeros of the sparse tail, then the end
  note(std::string(buffer, 16));
  TAP_Hdd_Fseek(big, -4, 2);
  TAP_Hdd_Fwrite("tail!", 5, 1, big);  // one byte past the end
  TAP_Hdd_Flen(big);
  TAP_Hdd_Fseek(big, -1, 0);
  TAP_Hdd_Delete("big.rec");  // while open: the handle keeps the file
  TAP_Hdd_Fseek(big, 0, 0);
  TAP_Hdd_Fread(buffer, 4, 1, big);
  TAP_Hdd_Fclose(big);
  TAP_Hdd_Fclose(big);
  TAP_Hdd_Exist("big.rec");
  TAP_Hdd_Create("Old", ATTR_FOLDER);  // there already
  TAP_Hdd_Create("Old/tb.lst", ATTR_NORMAL);
  TAP_Hdd_Delete("Old");  // not empty
  TAP_Hdd_Create("Old/tb.lst/x", ATTR_NORMAL);
  TAP_Hdd_Create("New", ATTR_FOLDER);
  TAP_Hdd_Create("New/Deeper/x", ATTR_FOLDER);
  TAP_Hdd_ChangeDir("New");
  TAP_Hdd_Create("n.txt", ATTR_NORMAL);
  TapFile* text = TAP_Hdd_Fopen("n.txt");
  TAP_Hdd_Fwrite("0123456789", 2, 5, text);
  TAP_Hdd_Fseek(text, 3, 0);
  TAP_Hdd_Fwrite("ab", 1, 2, text);
  TAP_Hdd_Fseek(text, 0, 0);
  TAP_Hdd_Fread(buffer, 3, 4, text);  // ten bytes: three whole items
  TAP_Hdd_Fclose(text);
  TAP_Hdd_Fopen("..");
  TAP_Hdd_Fopen("missing");
  TAP_Hdd_Delete("/");
  TAP_Hdd_ChangeDir("/DataFiles/Old/tb.lst");
  int fd = emu::TapOpen("/mnt/hd/DataFiles/made.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  emu::TapWrite(fd, "line\n", 5);
  emu::TapClose(fd);
  emu::TapOpen("/mnt/hd/DataFiles/made.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
  emu::TapClose(fd);

  // Handles and descriptors differ between the two: whether there is one counts.
  for (const emu::Call& call : emulator.trace().calls()) {
    bool handle = call.name == "TAP_Hdd_Fopen" || call.name == "open";
    note(call.name + " = " +
         (handle
              ? (call.result.kind == emu::Value::Kind::Number && call.result.number >= 0 ? "open"
                                                                                         : "none")
              : call.result.ToString()));
  }
  for (const char* path : {"/DataFiles/big.rec", "/DataFiles/New/n.txt", "/DataFiles/made.txt",
                           "/DataFiles/Old/tb.lst"})
    note(std::string(path) + ": " + std::to_string(disk.Size(path)) + " " +
         disk.ReadFile(path).value_or("(none)").substr(0, 16));
  note(disk.IsFolder("/DataFiles/New") && !disk.IsFolder("/DataFiles/New/Deeper")
           ? "folders"
           : "other folders");
  disk.Remove("/DataFiles/New");
  note(disk.IsFile("/DataFiles/New/n.txt") ? "kept" : "removed");
  return seen;
}

TEST(MemoryDisk, AnswersAsTheHostFolderDoes) {
  std::vector<std::string> memory = FileCalls(true), host = FileCalls(false);
  EXPECT_EQ(memory, host);
  EXPECT_GT(memory.size(), 40u);
}

}  // namespace
