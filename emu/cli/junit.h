// The report of --junit FILE: a run as CI systems read test results, in the XML of the Ant JUnit
// task (a testsuite with properties, test cases, system-out and system-err). The script is the
// one test case; its failed expectations, with their script lines, make its one failure, and what
// ended the run early (a script error, a TAP that did not load, crashed or hung) its error.
#pragma once

#include <string>
#include <vector>

namespace emu {

// What a run told through TellRecord (watch.h): a failed expectation (status 1) or what ended it.
struct RunRecord {
  int status = 0;
  int line = 0;  // the script's line; 0: none
  std::string text;
};

// The records in the file of fd, from its start; what is not a whole record ends them.
std::vector<RunRecord> ReadRecords(int fd);

struct JunitRun {
  std::string tapFile, script;  // script: empty for none, "-" for standard input
  int status = 0;               // tapemu's exit status
  double seconds = 0;
  std::vector<RunRecord> records;
};

// The report as XML text: valid against the schema of the Ant JUnit format, whatever bytes the
// names and messages hold.
std::string JunitXml(const JunitRun& run);

// Writes the report to path in a new file that then takes its place (a failed write leaves what
// was there); false with the reason.
bool WriteJunit(const std::string& path, const JunitRun& run, std::string* error);

}  // namespace emu
