// tapemu's command line as other tools': getopt_long's forms, messages that say what to do, the
// help and its manual page, --version, a script from standard input, --keep-going, --junit and
// the report of a crash, on both builds.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "build_test.h"
#include "cli/junit.h"
#include "cli/options.h"
#include "core/png_file.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

using test::Outcome;
using test::Shell;

TEST(CommandLine, OptionsTakeTheirValuesAsOtherToolsDo) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> words;  // the form the MIPS build is handed
  } cases[] = {
      {{"--lang=2", "--disk", "/d", "t.tap"}, {"--lang", "2", "--disk", "/d", "--", "t.tap"}},
      // Options after the files, and a unique beginning of a name.
      {{"t.tap", "s.tst", "--nar"}, {"--narrate", "--", "t.tap", "s.tst"}},
      // After --, files that look like options; - is standard input.
      {{"--", "-t.tap", "-"}, {"--", "./-t.tap", "-"}},
      {{"--model=0x1234 TRF-2400 2", "--keep-going", "--junit=r.xml", "t.tap", "-"},
       {"--model", "0x1234 TRF-2400 2", "--keep-going", "--junit", "r.xml", "--", "t.tap", "-"}},
  };
  // The same when the environment asks getopt to stop at the first file.
  for (bool posix : {false, true}) {
    if (posix) setenv("POSIXLY_CORRECT", "1", 1);
    for (const auto& c : cases) {
      emu::Command command;
      std::string error;
      ASSERT_TRUE(emu::ParseCommand(c.args, &command, &error)) << error;
      EXPECT_EQ(command.words, c.words) << error;
    }
    unsetenv("POSIXLY_CORRECT");
  }
  emu::Command command;
  std::string error;
  ASSERT_TRUE(emu::ParseCommand({"--lang=2", "--", "-t.tap", "-"}, &command, &error));
  EXPECT_EQ(command.options.language, 2u);
  EXPECT_EQ(command.tapFile, "-t.tap");
  EXPECT_EQ(command.script, "-");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"--help", "--bogus"}, {"--version"}}) {
    emu::Command asked;
    EXPECT_TRUE(emu::ParseCommand(args, &asked, &error)) << args[0] << error;
    EXPECT_TRUE(asked.help || asked.version) << args[0];
  }
}

TEST(CommandLine, MistakesSayWhatToDo) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--narate", "t.tap"}, "unknown option --narate (did you mean --narrate?)"},
      {{"--keep-goign=1", "t.tap"}, "unknown option --keep-goign=1 (did you mean --keep-going?)"},
      {{"--frobnicate", "t.tap"}, "unknown option --frobnicate"},
      {{"--s", "1", "t.tap"},
       "ambiguous option --s: it begins --sysid, --start-folder, --start-delay, --screenshots and "
       "--serve"},
      {{"--utf8=1", "t.tap"}, "--utf8 takes no value"},
      {{"t.tap", "--disk"}, "--disk needs a value"},
      {{"-x", "t.tap"}, "unknown option -x"},
      {{"--lang=two", "t.tap"}, "bad value for --lang: two"},
      {{"-"}, "the TAP file cannot come from standard input, only the script (-)"},
      {{"t.tap", "a.tst", "b.tst"}, "give a TAP file and at most one script"},
      {{"--live-chld", "t.tap"}, "unknown option --live-chld"},
  };
  for (const auto& c : cases) {
    emu::Command command;
    std::string error;
    EXPECT_FALSE(emu::ParseCommand(c.args, &command, &error)) << c.args[0];
    EXPECT_EQ(error, c.error) << c.args[0];
  }
}

// The page installed with tapemu is the one built from the help's text, and man reads it.
TEST(CommandLine, TheManualPageIsTheHelp) {
  std::string page = Read(std::string(TOBRIN_BUILD_DIR) + "/tapemu.1");
  EXPECT_EQ(page, emu::ManualPage());
  Outcome check = Shell("groff -man -Tutf8 -ww -z " + std::string(TOBRIN_BUILD_DIR) + "/tapemu.1");
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.output, "") << "groff's warnings";
  Outcome shown =
      Shell("groff -man -Tascii -P-cbou " + std::string(TOBRIN_BUILD_DIR) + "/tapemu.1");
  std::string help = emu::HelpText();
  for (const emu::OptionInfo& entry : emu::OptionTable()) {
    if (entry.help.empty()) continue;
    EXPECT_NE(help.find("--" + entry.name), std::string::npos) << entry.name;
    EXPECT_NE(shown.output.find("--" + entry.name), std::string::npos) << entry.name;
  }
  for (const char* part : {"SYNOPSIS", "SCRIPT COMMANDS", "EXIT STATUS", "ENVIRONMENT",
                           "TAPEMU_MIPS_DIR", "expect call|nocall NAME [ARG...]", "\\xHH"})
    EXPECT_NE(shown.output.find(part), std::string::npos) << part << "\n" << shown.output;
}

// Names and messages come from the TAP and the script: every byte, and records cut short, still
// make a report that XML tools and the schema take.
TEST(CommandLine, AJunitReportHoldsAnyBytes) {
  std::string every;
  for (int byte = 1; byte < 256; byte++) every += char(byte);
  every += "\xEF\xBF\xBE \xED\xA0\x80 \xF4\x90\x80\x80 \xC0\xAF \xE2\x82";  // not allowed
  char pattern[] = "/tmp/tapemu-junit-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern, report = dir + "/report.xml";
  int records = memfd_create("records", 0);
  ASSERT_GE(records, 0);
  std::string told = "1 3 " + std::to_string(every.size()) + "\n" + every + "\n" + "4 0 " +
                     std::to_string(every.size()) + "\n" + every + "\n" + "1 9 999\ncut";
  ASSERT_EQ(write(records, told.data(), told.size()), ssize_t(told.size()));
  emu::JunitRun run;
  run.tapFile = every;
  run.script = every;
  run.status = 4;
  run.records = emu::ReadRecords(records);
  close(records);
  ASSERT_EQ(run.records.size(), 2u);
  EXPECT_EQ(run.records[0].line, 3);
  EXPECT_EQ(run.records[1].text, every);
  std::string error;
  ASSERT_TRUE(emu::WriteJunit(report, run, &error)) << error;
  Outcome valid = Shell("xmllint --noout --schema " + std::string(TOBRIN_SOURCE_DIR) +
                        "/tests/junit/ant_junit.xsd " + report);
  EXPECT_EQ(valid.status, 0) << valid.output;
  fs::remove_all(dir);
}

class TapemuCli : public test::BuildTest {
 protected:
  std::string Script(const std::string& text, const std::string& name = "test.tst") {
    return Write(name, text);
  }
  // tapemu with these arguments, after the shell commands of prefix, its input from input.
  Outcome Tapemu(const std::string& args, const std::string& prefix = "") {
    return Shell(prefix + std::string(TOBRIN_BUILD_DIR) + "/tapemu " + args);
  }
  // The report, checked against the schema of the JUnit format that CI systems read.
  std::string ValidReport(const std::string& path) {
    Outcome valid = Shell("xmllint --noout --schema " + std::string(TOBRIN_SOURCE_DIR) +
                          "/tests/junit/ant_junit.xsd " + path);
    EXPECT_EQ(valid.status, 0) << valid.output << Read(path);
    return Read(path);
  }
};

// Both builds tell the version and commit they were built from, the same.
TEST_P(TapemuCli, VersionNamesTheCommit) {
  std::string program = mips()
                            ? "qemu-mipsel-static -L " + Build() + "/sysroot " + Build() + "/tapemu"
                            : Build() + "/tapemu";
  Outcome run = Shell(program + " --version");
  EXPECT_EQ(run.status, 0) << run.output;
  std::string expected = "tapemu " TOBRIN_VERSION " (Tobrin), commit ";
  ASSERT_EQ(run.output.rfind(expected, 0), 0u) << run.output;
  Outcome head = Shell("git -C " + std::string(TOBRIN_SOURCE_DIR) + " rev-parse --short=12 HEAD");
  if (head.status == 0)
    EXPECT_EQ(run.output.substr(expected.size(), 12), head.output.substr(0, 12)) << run.output;
  else
    EXPECT_EQ(run.output, expected + "unknown\n");
}

TEST_P(TapemuCli, AScriptFromStandardInput) {
  std::string shot = dir_ + "/shot.png";
  std::string text = "key 0xE001\nscreenshot " + shot + "\nexpect exists /Nope\n";
  std::string file = Script(text);
  std::string command = std::string(TOBRIN_BUILD_DIR) + "/tapemu " + Tap("probe.tap") + " -";
  // A file, read from its start by each reader, and a pipe, read once.
  for (const std::string& shell : {command + " < " + file, "cat " + file + " | " + command}) {
    fs::remove(shot);
    Outcome run = Shell(shell);
    EXPECT_EQ(run.status, 1) << shell << run.output;
    EXPECT_NE(run.output.find("stdin:3: expect exists /Nope\n"), std::string::npos) << run.output;
    // The MIPS build's screenshot is written by the PC front end, which reads the script too.
    EXPECT_TRUE(fs::exists(shot)) << shell;
  }
  // The TAP holds standard input open as well: it cannot change the script there, which the
  // supervisor reads again for the screenshots it keeps.
  Outcome kept =
      Shell(std::string(TOBRIN_BUILD_DIR) + "/tapemu --pts 1 " + Tap("probe.tap") + " - < " +
            Script("key 0xE011\nexpect terminal 1 standard input kept\n", "kept.tst"));
  EXPECT_EQ(kept.status, 0) << kept.output;
  // An output may not replace the script it came from.
  Outcome trace = Tapemu("--trace " + file + " " + Tap("probe.tap") + " - < " + file);
  EXPECT_EQ(trace.status, 2) << trace.output;
  EXPECT_NE(trace.output.find("--trace: " + file + " is the script"), std::string::npos)
      << trace.output;
  EXPECT_EQ(Read(file), text);
  std::string self = dir_ + "/self.tst";
  Script("screenshot " + self + "\n", "self.tst");
  Outcome itself = Tapemu(Tap("probe.tap") + " - < " + self);
  EXPECT_EQ(itself.status, 2) << itself.output;
  EXPECT_NE(itself.output.find("stdin:1: cannot write " + self + ": it is the script"),
            std::string::npos)
      << itself.output;
  EXPECT_TRUE(Read(self) == "screenshot " + self + "\n") << "the script was written over";
}

TEST_P(TapemuCli, KeepGoingReportsEveryFailedExpectation) {
  std::string script = Script(
      "expect exists /Nope\nexpect stopped\nkey 0x10001\nexpect passed 0x10002\nexpect "
      "consumed\nexpect exists /Nope\n");
  Outcome first = Tapemu(Tap("probe.tap") + " " + script);
  EXPECT_EQ(first.status, 1);
  EXPECT_NE(first.output.find("test.tst:1:"), std::string::npos) << first.output;
  EXPECT_EQ(first.output.find("test.tst:4:"), std::string::npos) << first.output;
  Outcome all = Tapemu("--keep-going " + Tap("probe.tap") + " " + script);
  EXPECT_EQ(all.status, 1);
  for (const char* failed : {"test.tst:1: expect exists", "test.tst:4: expect passed 0x10002",
                             "test.tst:5: expect consumed", "test.tst:6: expect exists"})
    EXPECT_NE(all.output.find(failed), std::string::npos) << failed << "\n" << all.output;
  EXPECT_EQ(all.output.find("test.tst:2:"), std::string::npos) << all.output;
  // What is no expectation still ends the run, with the first failure's status.
  Outcome error = Tapemu("--keep-going " + Tap("probe.tap") + " " +
                         Script("expect exists /Nope\nplay /none.rec\nexpect exists /Nope\n"));
  EXPECT_EQ(error.status, 1) << error.output;
  EXPECT_NE(error.output.find("test.tst:2: no file /none.rec to play"), std::string::npos);
  EXPECT_EQ(error.output.find("test.tst:3:"), std::string::npos) << error.output;
  // A crash after a failure ends the run with the crash's status, and both are told.
  Outcome crash = Tapemu("--keep-going " + Tap("probe.tap") + " " +
                         Script("expect exists /Nope\nkey 0xE006\n"));
  EXPECT_EQ(crash.status, 4) << crash.output;
  for (const char* told : {"test.tst:1: expect exists", "the TAP crashed with signal 11"})
    EXPECT_NE(crash.output.find(told), std::string::npos) << told << "\n" << crash.output;
}

// The report holds what the run told, valid whatever the names and messages hold.
TEST_P(TapemuCli, JunitReportsAreValid) {
  const struct {
    const char* script;
    const char* name;
    int status;
    std::vector<std::string> parts;
  } cases[] = {
      {"expect stopped\n",
       "pass.tst",
       0,
       {"failures=\"0\" errors=\"0\"", "<testcase name=\"{script}\" classname=\"probe.tap\""}},
      {"expect exists /Nope\nexpect stopped\nput /a 01 FF 3C\nexpect bytes /a 00\n",
       "t\x01\xff<&.tst",
       1,
       {"failures=\"1\" errors=\"0\"", "<failure type=\"expectation\" message=\"2 expectations",
        ":1: expect exists /Nope\n", ":4: expect bytes /a 00\n  expected: 00\n  seen:     01 FF 3C",
        "t\\x01\\xFF&lt;&amp;.tst"}},
      {"wait 1\nbogus\n",
       "error.tst",
       2,
       {"errors=\"1\"", "<error type=\"script or option error\"",
        "error.tst:2: unknown command bogus"}},
      {"wait 1\nkey 0xE006\n",
       "crash.tst",
       4,
       {"errors=\"1\"", "<error type=\"TAP crashed\"",
        "the TAP crashed with signal 11 (SEGV) at script line 2, in (anonymous "
        "namespace)::Handler(unsigned short, unsigned int, unsigned int)+0x"}},
  };
  for (const auto& c : cases) {
    std::string script = Script(c.script, c.name);
    std::string report = dir_ + "/report.xml";
    Outcome run =
        Tapemu("--keep-going --junit=" + report + " " + Tap("probe.tap") + " '" + script + "'");
    EXPECT_EQ(run.status, c.status) << c.name << run.output;
    std::string xml = ValidReport(report);
    EXPECT_NE(xml.find("<property name=\"exit-status\" value=\"" + std::to_string(c.status)),
              std::string::npos)
        << xml;
    for (std::string part : c.parts) {
      if (part.find("{script}") != std::string::npos)
        part.replace(part.find("{script}"), 8, script);
      EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
    }
    fs::remove(report);
  }
  // A TAP that does not load, and a report that cannot replace what stands at its path.
  std::string report = dir_ + "/report.xml";
  Outcome notTap = Tapemu("--junit " + report + " " + Tap("libtap.so") + " " + Script("wait 1\n"));
  EXPECT_EQ(notTap.status, 3);
  EXPECT_NE(ValidReport(report).find("<error type=\"TAP not loaded\" message=\""),
            std::string::npos);
  fs::create_directory(dir_ + "/folder");
  Outcome folder =
      Tapemu("--junit " + dir_ + "/folder " + Tap("probe.tap") + " " + Script("wait 1\n"));
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.output.find("--junit: cannot write " + dir_ + "/folder: it is a folder"),
            std::string::npos)
      << folder.output;
  std::string script = Script("wait 1\n");
  Outcome input = Tapemu("--junit " + script + " " + Tap("probe.tap") + " " + script);
  EXPECT_EQ(input.status, 2);
  EXPECT_EQ(Read(script), "wait 1\n");
}

// The MIPS build is handed the options as parsed, however they were written.
TEST_P(TapemuCli, OptionsWithTheirValuesAfterAnEqualsSign) {
  std::string picture = dir_ + "/backdrop.png";
  const uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
  std::string error;
  ASSERT_TRUE(emu::WritePng(picture, red, 2, 2, &error)) << error;
  std::string disk = dir_ + "/disk";
  fs::create_directories(disk + "/DataFiles");
  std::ofstream(disk + "/DataFiles/kept.txt") << "kept";
  Outcome run = Tapemu("--backdrop=" + picture + " --disk=" + disk + " " + Tap("Tobrin.tap") + " " +
                       Script("expect text /DataFiles/kept.txt kept\nfile /DataFiles/a.rec "
                              "blocks=50\nplay /DataFiles/a.rec\nexpect pixel 10 10 FFFF0000\n"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::exists(disk + "/DataFiles/a.rec"));
}

// A crash names the TAP's function from the TAP's own symbols (the guest's address under qemu)
// and the option that shows how it got there; the live page keeps its one line.
TEST_P(TapemuCli, ACrashSaysWhereAndHowToSeeMore) {
  Outcome run = Tapemu(Tap("probe.tap") + " " + Script("wait 1\nkey 0xE006\n"));
  EXPECT_EQ(run.status, 4);
  const std::string crashed =
      "tapemu: the TAP crashed with signal 11 (SEGV) at script line 2, in (anonymous "
      "namespace)::Handler(unsigned short, unsigned int, unsigned int)+0x";
  size_t at = run.output.find(crashed);
  ASSERT_NE(at, std::string::npos) << run.output;
  size_t offset = std::stoul(run.output.substr(at + crashed.size()), nullptr, 16);
  EXPECT_NE(run.output.find(" of probe.tap; --trace FILE records the host calls that led there\n"),
            std::string::npos)
      << run.output;
  // binutils, told the function's address, finds the probe's store through a null pointer there.
  Outcome symbol = Shell("nm " + Tap("probe.tap") + " | grep ' _ZN12_GLOBAL__N_17HandlerEtjj$'");
  ASSERT_EQ(symbol.status, 0) << symbol.output;
  size_t address = std::stoul(symbol.output, nullptr, 16) + offset;
  Outcome code = Shell(std::string(mips() ? "mipsel-linux-gnu-objdump" : "objdump") +
                       " -d --start-address=" + std::to_string(address) +
                       " --stop-address=" + std::to_string(address + 16) + " " + Tap("probe.tap"));
  char first[32];
  snprintf(first, sizeof first, " %zx:\t", address);
  size_t line = code.output.find(first);
  ASSERT_NE(line, std::string::npos) << first << code.output;
  std::string instruction = code.output.substr(line + 1, code.output.find('\n', line + 1) - line);
  // A store to address 0, whatever the compiler stores there.
  std::regex store(mips() ? R"(\tsw\t\w+,0\(zero\))" : R"(\tmov[lq]? +\$0x[0-9a-f]+,0x0\n)");
  EXPECT_TRUE(std::regex_search(instruction, store)) << code.output;
}

// A script from a pipe by name (a FIFO, bash's <(...)) or from this process's standard input by
// name runs whole: the run, which keeps none of the caller's descriptors, would read nothing or
// its own empty standard input, and an empty script holds.
TEST_P(TapemuCli, AScriptFromAPipeOrADescriptorByName) {
  std::string file = Script("wait 1\nexpect stopped\nexpect exists /Nope\n");
  std::string fifo = dir_ + "/script.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A run that waits for a pipe nobody writes to ends within the bound.
  std::string tapemu = "timeout 60 " + std::string(TOBRIN_BUILD_DIR) + "/tapemu " + Tap("probe.tap");
  for (const std::string& shell :
       {"(timeout 60 cat " + file + " > " + fifo + " &); " + tapemu + " " + fifo,
        tapemu + " /dev/stdin < " + file, "cat " + file + " | " + tapemu + " /dev/fd/0"}) {
    Outcome run = Shell(shell);
    EXPECT_EQ(run.status, 1) << shell << run.output;
    EXPECT_NE(run.output.find(":3: expect exists /Nope\n"), std::string::npos) << run.output;
  }
}

// A disk that --disk makes is a receiver's new disk: the TAP starts in its "/ProgramFiles" and
// keeps its files there. One that exists is taken as it is.
TEST_P(TapemuCli, ADiskMadeByTheOptionHasTheReceiversFolders) {
  std::string disk = dir_ + "/new disk";
  Outcome run = Tapemu("--disk '" + disk + "' " + Tap("Tobrin.tap") + " " +
                       Script("expect exists /ProgramFiles/Settings/Tobrin/tb.ini\n"
                              "expect exists /DataFiles\nexpect exists /MediaFiles\n"));
  EXPECT_EQ(run.status, 0) << run.output;
  std::string kept = dir_ + "/old disk";
  fs::create_directories(kept);
  run = Tapemu("--disk '" + kept + "' " + Tap("Tobrin.tap") + " " +
               Script("expect absent /ProgramFiles\nexpect absent /DataFiles\n"));
  EXPECT_EQ(run.status, 0) << run.output;
}

// A call of a firmware function that was looked up and not found jumps to address 0, outside the
// TAP: the report names where in the TAP the call returns to, right behind the call.
TEST_P(TapemuCli, ACallOfAMissingFunctionSaysWhereItWasCalled) {
  Outcome run = Tapemu(Tap("probe.tap") + " " + Script("wait 1\nkey 0xE00F\n"));
  EXPECT_EQ(run.status, 4);
  const std::string crashed =
      "tapemu: the TAP crashed with signal 11 (SEGV) at script line 2, at 0x0, outside the TAP's "
      "code, returning to (anonymous namespace)::Handler(unsigned short, unsigned int, unsigned "
      "int)+0x";
  size_t at = run.output.find(crashed);
  ASSERT_NE(at, std::string::npos) << run.output;
  size_t offset = std::stoul(run.output.substr(at + crashed.size()), nullptr, 16);
  Outcome symbol = Shell("nm " + Tap("probe.tap") + " | grep ' _ZN12_GLOBAL__N_17HandlerEtjj$'");
  ASSERT_EQ(symbol.status, 0) << symbol.output;
  size_t function = std::stoul(symbol.output, nullptr, 16);
  size_t back = function + offset;
  // The instruction that ends there (on MIPS the one before its delay slot) is a call.
  size_t call = back - (mips() ? 4 : 0);
  Outcome code = Shell(std::string(mips() ? "mipsel-linux-gnu-objdump" : "objdump") +
                       " -d --start-address=" + std::to_string(function) +
                       " --stop-address=" + std::to_string(call) + " " + Tap("probe.tap"));
  std::string last;
  std::istringstream lines(code.output);
  for (std::string line; std::getline(lines, line);)
    if (line.find(":\t") != std::string::npos) last = line;
  EXPECT_TRUE(std::regex_search(last, std::regex(mips() ? "\tjalr\t" : "\tcall "))) << code.output;
}

INSTANTIATE_TEST_SUITE_P(Builds, TapemuCli, ::testing::Values("host", "mips"));

}  // namespace
