// tapemu given bad scripts, bad TAP files and bad options, on both builds: each gives its exit
// status and says what is wrong on its first line; none crashes tapemu or passes in silence.
#include <arpa/inet.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "build_test.h"
#include "core/png_file.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string output;  // stdout and stderr
  long maxKilobytes = 0;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A PNG of this size in its header, and of no pixels.
std::string PngHeader(uint32_t width, uint32_t height) {
  auto big32 = [](uint32_t value) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char(value >> shift);
    return bytes;
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string body = type + data;
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : body) {
      crc ^= c;
      for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return big32(uint32_t(data.size())) + body + big32(crc ^ 0xFFFFFFFF);
  };
  std::string header = big32(width) + big32(height) + std::string("\x08\x06\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", "") + chunk("IEND", "");
}

// The TAP file damaged in the ways only a fuzzer had found: cut short, its program headers too
// small, its last program header naming a part beyond its end, and cut inside its last segment
// with nothing else past the cut. Each as file name and bytes.
template <typename Ehdr, typename Phdr>
std::vector<std::pair<std::string, std::string>> DamagedTaps(const std::string& tap) {
  std::ifstream in(tap, std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Ehdr header;
  memcpy(&header, whole.data(), sizeof header);
  auto phdr = [&](const std::string& bytes, int i) {
    Phdr segment;
    memcpy(&segment, bytes.data() + header.e_phoff + size_t(header.e_phentsize) * i,
           sizeof segment);
    return segment;
  };
  auto withHeader = [](std::string bytes, const Ehdr& changed) {
    memcpy(bytes.data(), &changed, sizeof changed);
    return bytes;
  };
  std::vector<std::pair<std::string, std::string>> files = {
      {"ident_only.tap", whole.substr(0, offsetof(Ehdr, e_machine) + 1)},
      {"header_cut.tap", whole.substr(0, offsetof(Ehdr, e_phoff))}};
  Ehdr small = header;
  small.e_phentsize = sizeof(Phdr) / 2;
  files.emplace_back("small_headers.tap", withHeader(whole, small));
  std::string beyond = whole;
  Phdr last = phdr(whole, header.e_phnum - 1);
  last.p_offset = whole.size() + 1;
  last.p_filesz = 16;
  memcpy(beyond.data() + header.e_phoff + size_t(header.e_phentsize) * (header.e_phnum - 1), &last,
         sizeof last);
  files.emplace_back("last_header_beyond.tap", beyond);
  // Cut between the start of the part that starts last and the end of the last segment, without
  // the section headers that lie past the segments: only the segments' lengths reach past the end.
  uint64_t starts = 0, ends = 0;
  for (int i = 0; i < header.e_phnum; i++) {
    Phdr segment = phdr(whole, i);
    starts = std::max<uint64_t>(starts, segment.p_offset);
    if (segment.p_type == PT_LOAD)
      ends = std::max<uint64_t>(ends, segment.p_offset + segment.p_filesz);
  }
  EXPECT_LT(starts, ends) << tap;
  Ehdr unsectioned = header;
  unsectioned.e_shoff = 0;
  unsectioned.e_shnum = 0;
  unsectioned.e_shstrndx = 0;
  files.emplace_back("cut_in_last_segment.tap",
                     withHeader(whole, unsectioned).substr(0, size_t(starts + ends) / 2));
  return files;
}

class BadInput : public test::BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    fs::create_directory(dir_ + "/tmp");
  }

  // tapemu with these arguments ({dir} for the test's folder), its temporary disks in dir/tmp.
  Result Tapemu(const std::string& args, const std::string& environment = "") {
    std::string out = dir_ + "/output";
    std::string command = "TMPDIR=" + dir_ + "/tmp " + environment + " " +
                          std::string(TOBRIN_BUILD_DIR) + "/tapemu " +
                          Replace(args, "{dir}", dir_) + " >" + out + " 2>&1";
    pid_t child = fork();
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    Result run;
    int status = 0;
    rusage usage = {};
    if (child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status))
      run.status = WEXITSTATUS(status);
    run.maxKilobytes = usage.ru_maxrss;
    test::WaitForEveryProcess();
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    run.output = text.str();
    return run;
  }

  // The temporary disks are gone (the last of them perhaps a moment after tapemu).
  bool TemporaryDisksGone() {
    for (int i = 0; i < 500 && !fs::is_empty(dir_ + "/tmp"); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::is_empty(dir_ + "/tmp");
  }
};

TEST_P(BadInput, GivesItsStatusAndSaysWhy) {
  std::ifstream tap(Tap("probe.tap"), std::ios::binary);
  std::string head(4096, '\0');
  tap.read(head.data(), std::streamsize(head.size()));
  Write("short.tap", head);
  for (const auto& [name, bytes] : mips() ? DamagedTaps<Elf32_Ehdr, Elf32_Phdr>(Tap("probe.tap"))
                                          : DamagedTaps<Elf64_Ehdr, Elf64_Phdr>(Tap("probe.tap")))
    Write(name, bytes);
  // An ELF header of the other class for this build's machine.
  std::string other = std::string(
                          "\x7f"
                          "ELF",
                          4) +
                      char(mips() ? 2 : 1) + '\x01' + '\x01' + std::string(9, '\0') + '\x03' +
                      '\0' + char(mips() ? 8 : 62) + '\0' + std::string(44, '\0');
  Write("other.tap", other);
  Write("file", "");
  fs::create_directories(dir_ + "/disk/DataFiles");
  Write("outside.txt", "outside");
  fs::create_hard_link(dir_ + "/outside.txt", dir_ + "/disk/DataFiles/linked.txt");
  fs::create_directory(dir_ + "/folder.tst");
  ASSERT_EQ(mkfifo((dir_ + "/disk/DataFiles/fifo").c_str(), 0644), 0);
  fs::create_directories(dir_ + "/shots/sync-0001.png");
  fs::copy_file(Tap("probe.tap"), dir_ + "/copy.tap");
  fs::create_hard_link(dir_ + "/copy.tap", dir_ + "/alias.tap");
  Write("claims.png", PngHeader(100000, 100000));
  std::vector<uint32_t> pixels(9000 * 100, 0xFF0000FF);
  std::string error;
  ASSERT_TRUE(emu::WritePng(dir_ + "/wide.png", pixels.data(), 9000, 100, &error)) << error;
  ASSERT_TRUE(emu::WritePng(dir_ + "/backdrop.png", pixels.data(), 4, 2, &error)) << error;

  std::string probe = Tap("probe.tap");
  std::string longDisk = dir_;
  while (longDisk.size() < 2000) longDisk += "/" + std::string(250, 'd');
  struct Case {
    std::string args;  // {script}: a script of the text below
    std::string script;
    int status;
    std::string first;  // the first line of the output, or its start when it ends in "..."
  };
  const std::vector<Case> cases = {
      // Scripts.
      {"{tap} {script}", "puttext # a comment\n", 2, "{dir}/test.tst:1: usage: puttext PATH TEXT"},
      {"{tap} {dir}/folder.tst", "", 2,
       "tapemu: cannot read the script {dir}/folder.tst: it is a folder"},
      {"{tap} {script}", "expect nocall TAP_hdd_delete\n", 2,
       "{dir}/test.tst:1: no host call is named TAP_hdd_delete (tapemu --help lists them)"},
      {"{tap} {script}", "puttext /a x\\\n", 2, "{dir}/test.tst:1: a \\ ends the text: x\\"},
      {"{tap} {script}", "\xEF\xBB\xBFwait 1\n", 2,
       "{dir}/test.tst:1: unknown command \\xEF\\xBB\\xBFwait (tapemu --help lists the commands)"},
      {"{tap} {script}", std::string("wa\0it 1\n", 8), 2,
       "{dir}/test.tst:1: unknown command wa\\x00it: did you mean wait? (tapemu --help lists the "
       "commands)"},
      {"{tap} {script}", "wait 010\nwait +5\n", 2,
       "{dir}/test.tst:2: bad number for the ticks: +5"},
      {"--block-size 0xFFFFFFFF {tap} {script}", "file /DataFiles/a.rec blocks=0xFFFFFFFF\n", 2,
       "{dir}/test.tst:1: cannot create /DataFiles/a.rec: 18446744065119617025 bytes is more "
       "than a file holds"},
      {"--block-size 0xFFFFFFFF {tap} {script}",
       "file /DataFiles/a.rec blocks=1\nplay /DataFiles/a.rec grow=0xFFFFFFFF\nwait 2\n", 0, ""},
      {"{tap} {script}", "event 0x10000\n", 2,
       "{dir}/test.tst:1: the event code has 16 bits: 0x10000"},
      {"{tap} {script}", "state 0\n", 2, "{dir}/test.tst:1: usage: state STATE SUBSTATE"},
      {"{tap} {script}", "remove /\n", 2,
       "{dir}/test.tst:1: remove takes a file or folder, not the disk's root"},
      {"{tap} {script}", "remove /DataFiles/none\n", 2,
       "{dir}/test.tst:1: nothing to remove at /DataFiles/none"},
      {"{tap} {script}", "file /DataFiles/a.rec blocks=1 blocks=2\n", 2,
       "{dir}/test.tst:1: repeated setting blocks=2"},
      {"{tap} {script}", "file /DataFiles/a.rec inf nav inf\n", 2,
       "{dir}/test.tst:1: repeated setting inf"},
      {"{tap} {script}", "expect playing /a mode=2 block>=1 mode=3\n", 2,
       "{dir}/test.tst:1: repeated setting mode=3"},
      {"{tap} /dev/zero", "", 2,
       "tapemu: cannot read the script /dev/zero: it is longer than 16 MiB"},
      {"{tap} ''", "", 2, "tapemu: the script's name is empty"},
      // The TAP.
      {"{tap} {script}", "key 0xE00C\nexpect stopped\n", 4,
       "tapemu: the TAP exited (exit(3)) at script line 1"},
      {"--timeout 1 {tap} {script}", "wait 1\nkey 0xE00D\n", 4,
       "tapemu: the TAP did not return within 1 second at script line 2"},
      {"{dir}/short.tap", "", 3, "tapemu: {dir}/short.tap is truncated: ..."},
      {"{dir}/ident_only.tap", "", 3, "tapemu: {dir}/ident_only.tap is not an ELF file"},
      {"{dir}/header_cut.tap", "", 3, "tapemu: {dir}/header_cut.tap is truncated: ..."},
      {"{dir}/small_headers.tap", "", 3,
       mips() ? "tapemu: {dir}/small_headers.tap is damaged: its program headers are 16 bytes "
                "each, less than the 32 of one"
              : "tapemu: {dir}/small_headers.tap is damaged: its program headers are 28 bytes "
                "each, less than the 56 of one"},
      {"{dir}/last_header_beyond.tap", "", 3,
       "tapemu: {dir}/last_header_beyond.tap is truncated: ..."},
      {"{dir}/cut_in_last_segment.tap", "", 3,
       "tapemu: {dir}/cut_in_last_segment.tap is truncated: ..."},
      {"{dir}/other.tap", "", 3,
       mips() ? "tapemu: {dir}/other.tap is built for another architecture (64-bit little-endian "
                "MIPS); this tapemu runs 32-bit little-endian MIPS TAPs"
              : "tapemu: {dir}/other.tap is built for another architecture (32-bit little-endian "
                "x86-64); this tapemu runs 64-bit little-endian x86-64 TAPs"},
      // Options.
      {"--rate +5 {tap}", "", 2, "tapemu: bad value for --rate: +5"},
      {"--rate ' 5' {tap}", "", 2, "tapemu: bad value for --rate:  5"},
      {"--rate 010 {tap} {script}", "play /DataFiles/a.rec\n", 2,
       "{dir}/test.tst:1: no file /DataFiles/a.rec to play"},
      {"--timeout soon {tap}", "", 2, "tapemu: bad value for --timeout: soon"},
      {"--fail TAP_Hdd_Exist {tap}", "", 2, "tapemu: bad value for --fail: TAP_Hdd_Exist"},
      {"--fail TAP_Hdd_Fopen@0 {tap}", "", 2, "tapemu: bad value for --fail: TAP_Hdd_Fopen@0"},
      {"-q", "", 2, "tapemu: unknown option -q"},
      {"{tap} --lnag", "", 2, "tapemu: unknown option --lnag (did you mean --lang?)"},
      {"{tap} --lang", "", 2, "tapemu: --lang needs a value"},
      {"--trace {dir}/none/trace.jsonl {tap}", "", 2,
       "tapemu: --trace: cannot write {dir}/none/trace.jsonl: No such file or directory"},
      {"--screenshots {dir}/file {tap}", "", 2,
       "tapemu: --screenshots: {dir}/file is not a folder"},
      {"--disk {dir}/file {tap}", "", 2, "tapemu: --disk: {dir}/file is not a folder"},
      {"--backdrop {dir}/none.png {tap}", "", 2,
       "tapemu: --backdrop: cannot read {dir}/none.png: No such file or directory"},
      {"--backdrop {dir}/file {tap}", "", 2, "tapemu: --backdrop: ..."},
      {"--disk /proc/sys {tap}", "", 2, "tapemu: --disk: cannot write in /proc/sys: ..."},
      {"--disk " + longDisk + " {tap}", "", 2,
       "tapemu: --disk: the folder's path has 2000 bytes or more, which leaves too little for "
       "the paths on the disk"},
      {"--disk {dir}/new/disk {tap} {script}", "expect exists /\n", 0, ""},
      {"--backdrop {dir}/claims.png {tap}", "", 2,
       "tapemu: --backdrop: {dir}/claims.png is 100000 x 100000 pixels: the most is 4096 x 4096"},
      {"--backdrop {dir}/wide.png {tap}", "", 2,
       "tapemu: --backdrop: {dir}/wide.png is 9000 x 100 pixels: the most is 4096 x 4096"},
      // Outputs that cannot be written fail the run.
      {"{tap} {script}", "screenshot {dir}/folder.tst\n", 2,
       "{dir}/test.tst:1: cannot write {dir}/folder.tst: it is a folder"},
      {"--screenshots {dir}/shots {tap} {script}", "key 0xE001\n", 2,
       "tapemu: cannot write {dir}/shots/sync-0001.png: it is a folder"},
      {"--trace /dev/full {tap} {script}", "key 0xE009\n", 2,
       "tapemu: --trace: cannot write /dev/full: it is a device, FIFO or socket, not a file"},
      // Outputs that are inputs, whatever their names.
      {"--trace {dir}/test.tst {tap} {script}", "wait 1\n", 2,
       "tapemu: --trace: {dir}/test.tst is the script"},
      {"--trace {dir}/alias.tap {dir}/copy.tap", "", 2,
       "tapemu: --trace: {dir}/alias.tap is the TAP file"},
      {"{tap} {script}", "screenshot {dir}/test.tst\n", 2,
       "{dir}/test.tst:1: cannot write {dir}/test.tst: it is the script"},
      {"--backdrop {dir}/backdrop.png {tap} {script}", "screenshot {dir}/backdrop.png\n", 2,
       "{dir}/test.tst:1: cannot write {dir}/backdrop.png: it is the --backdrop picture"},
      // The disk's bounds.
      {"--disk {dir}/disk {tap} {script}", "puttext /DataFiles/linked.txt changed\n", 2,
       "{dir}/test.tst:1: cannot write /DataFiles/linked.txt: a symbolic link or a second hard "
       "link leads outside the disk"},
      {"--disk {dir}/disk {tap} {script}", "puttext /DataFiles/fifo text\n", 2,
       "{dir}/test.tst:1: cannot write /DataFiles/fifo: a device, FIFO or socket stands there, "
       "not a file or folder"},
  };
  for (const Case& c : cases) {
    std::string args = Replace(Replace(c.args, "{tap}", probe), "{script}", "{dir}/test.tst");
    Write("test.tst", Replace(c.script, "{dir}", dir_));
    Result run = Tapemu(args);
    std::string first = Replace(c.first, "{dir}", dir_);
    std::string seen = run.output.substr(0, run.output.find('\n'));
    EXPECT_EQ(run.status, c.status) << args << "\n" << run.output;
    if (first.size() > 3 && first.compare(first.size() - 3, 3, "...") == 0)
      EXPECT_EQ(seen.substr(0, first.size() - 3), first.substr(0, first.size() - 3)) << args;
    else
      EXPECT_EQ(seen, first) << args;
  }
  std::ifstream outside(dir_ + "/outside.txt");
  std::string kept;
  outside >> kept;
  EXPECT_EQ(kept, "outside");
  EXPECT_TRUE(fs::is_fifo(dir_ + "/disk/DataFiles/fifo"));
  EXPECT_EQ(fs::file_size(dir_ + "/copy.tap"), fs::file_size(Tap("probe.tap")));
  // No frame of the MIPS build stays beside a screenshot that was refused.
  EXPECT_FALSE(fs::exists(dir_ + "/folder.tst.frame"));
  EXPECT_TRUE(TemporaryDisksGone());
}

// Paths longer than the disk takes are one usage error, the same for every command.
TEST_P(BadInput, OneLimitForEveryPath) {
  std::string deep;
  for (int i = 0; i < 3000; i++) deep += "/a";
  const std::string name = "/" + std::string(256, 'n');
  const std::string tooDeep = "a path of 6000 bytes: the most is 2048 bytes, 255 in one name";
  const std::string tooLong =
      "a path of 257 bytes with a name of 256 bytes: the most is 2048 bytes, 255 in one name";
  for (const char* command : {"folder", "file", "put", "puttext", "play", "remove", "expect exists",
                              "expect absent", "expect text", "expect bytes", "expect playing"}) {
    for (const auto& [path, why] : {std::pair{deep, tooDeep}, {name, tooLong}}) {
      Write("test.tst", std::string(command) + " " + path + "\n");
      Result run = Tapemu(Tap("probe.tap") + " {dir}/test.tst");
      EXPECT_EQ(run.status, 2) << command;
      EXPECT_EQ(run.output, dir_ + "/test.tst:1: " + why + "\n") << command;
    }
  }
  // A path of just 2048 bytes works with every command.
  std::string folder;
  for (int i = 0; i < 7; i++) folder += "/" + std::string(255, 'n');
  std::string file = folder + "/" + std::string(255, 'x');
  Write("test.tst", "folder " + folder + "\nexpect exists " + folder + "\nputtext " + file +
                        " a\nexpect text " + file + " a\nremove " + file + "\n");
  Result run = Tapemu(Tap("probe.tap") + " {dir}/test.tst");
  EXPECT_EQ(run.status, 0) << run.output;
}

// A model table goes on the user's disk only for a TAP that loaded.
TEST_P(BadInput, AFileThatIsNoTapLeavesTheDiskAlone) {
  Write("no.tap", "not a TAP");
  Result run = Tapemu("--disk {dir}/disk --model '0x1234 TRF-2400 2' {dir}/no.tap");
  EXPECT_EQ(run.status, 3) << run.output;
  // A new disk has the receiver's folders, and nothing more.
  EXPECT_FALSE(fs::exists(dir_ + "/disk/ProgramFiles/Settings")) << run.output;
  run = Tapemu("--disk {dir}/disk --model '0x1234 TRF-2400 2' " + Tap("probe.tap"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::exists(dir_ + "/disk/ProgramFiles/Settings/FirmwareTMS.dat"));
}

// The help would push the mistake off the screen: one line points to it instead.
TEST_P(BadInput, AnOptionErrorPointsToTheHelp) {
  Result run = Tapemu("--lnag 2 " + Tap("probe.tap"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output,
            "tapemu: unknown option --lnag (did you mean --lang?)\n"
            "usage: tapemu [options] TAPFILE [SCRIPT|-]; tapemu --help lists the options\n");
}

// A port that another program listens on ends the run before it serves, and says why.
TEST_P(BadInput, AServerOnAPortInUseSaysSo) {
  int held = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(held, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(held, 1), 0);
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
  std::string port = std::to_string(ntohs(address.sin_port));
  Result run = Tapemu("--serve " + port + " " + Tap("probe.tap"));
  close(held);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output,
            "tapemu: cannot listen on 127.0.0.1 port " + port +
                ": Address already in use; serve on another port with --serve [ADDR:]PORT (make "
                "live LIVE_ADDRESS=PORT), or on a free one with --serve 0\n");
  EXPECT_TRUE(TemporaryDisksGone());
}

TEST_P(BadInput, AMipsTapNamesWhatItsEmulatorLacks) {
  if (!mips()) GTEST_SKIP() << "a host TAP needs no emulator beside tapemu";
  std::string probe = Tap("probe.tap");
  Result noQemu = Tapemu(probe, "PATH=" + dir_);
  EXPECT_EQ(noQemu.status, 3);
  EXPECT_EQ(noQemu.output, "tapemu: cannot run the MIPS TAP " + probe +
                               ": missing qemu-mipsel-static (Debian package qemu-user-static)\n");
  Result noBuild = Tapemu(probe, "TAPEMU_MIPS_DIR=" + dir_);
  EXPECT_EQ(noBuild.status, 3);
  EXPECT_EQ(noBuild.output, "tapemu: cannot run the MIPS TAP " + probe +
                                ": missing the MIPS build of tapemu, " + dir_ +
                                "/tapemu (TAPEMU_MIPS_DIR names the folder of the MIPS build)\n");
}

// Crashes, exit() and kills leave no temporary disk behind.
TEST_P(BadInput, TheTemporaryDiskGoesHoweverTheRunEnds) {
  Write("crash.tst", "key 0xE006\n");
  EXPECT_EQ(Tapemu(Tap("probe.tap") + " {dir}/crash.tst").status, 4);
  EXPECT_TRUE(TemporaryDisksGone());
  Write("long.tst", "wait 100000000\n");
  std::string command = "TMPDIR=" + dir_ + "/tmp exec " + std::string(TOBRIN_BUILD_DIR) +
                        "/tapemu " + Tap("probe.tap") + " " + dir_ + "/long.tst";
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Killed once its disk exists.
  for (int i = 0; i < 500 && fs::is_empty(dir_ + "/tmp"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::is_empty(dir_ + "/tmp"));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(TemporaryDisksGone());
}

// Half a million ticks: the record of calls stays small, and what "expect call" asks is still
// known from the first tick on.
TEST_P(BadInput, ALongWaitStaysSmall) {
  Write("long.tst",
        "wait 500000\nexpect call TAP_Hdd_ChangeDir /ProgramFiles\nexpect nocall TAP_Hdd_PlayTs\n"
        "expect call TAP_GetState\n");
  Result run = Tapemu(Tap("Tobrin.tap") + " {dir}/long.tst");
  EXPECT_EQ(run.status, 0) << run.output;
  // Each tick's calls, all kept, took about 450 bytes: 225 MB.
  EXPECT_LT(run.maxKilobytes, 100 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Builds, BadInput, ::testing::Values("host", "mips"));

}  // namespace
