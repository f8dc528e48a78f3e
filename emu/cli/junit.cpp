#include "cli/junit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/status.h"

namespace emu {

namespace {

// The records a run may leave: more is a run that told far too much, cut.
constexpr size_t kMaxRecordBytes = size_t(16) << 20;

// The length of the UTF-8 character that XML 1.0 allows at text[at], or 0 when there is none.
size_t XmlCharacter(const std::string& text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned char first = byte(0);
  if (first < 0x80) return first >= 0x20 || first == '\t' || first == '\n' || first == '\r' ? 1 : 0;
  size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
  if (length == 0 || first > 0xF4 || at + length > text.size()) return 0;
  uint32_t code = first & (0x7F >> length);
  for (size_t i = 1; i < length; i++) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  bool allowed = code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) &&
                 code != 0xFFFE && code != 0xFFFF;
  return allowed ? length : 0;
}

// Text for an XML attribute or element: markup escaped, and every byte XML cannot hold (control
// bytes, what is not UTF-8) written as \xHH.
std::string Xml(const std::string& text, bool attribute) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t length = XmlCharacter(text, at);
    if (length == 0) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at]));
      out += escape;
      at++;
      continue;
    }
    char c = text[at];
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"' && attribute)
      out += "&quot;";
    else if ((c == '\n' || c == '\t' || c == '\r') && attribute)
      out += c == '\n' ? "&#10;" : c == '\t' ? "&#9;" : "&#13;";
    else if (c == '\r')
      out += "&#13;";
    else
      out.append(text, at, length);
    at += length;
  }
  return out;
}

std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  return name.empty() ? path : name;
}

const char* ErrorType(int status) {
  switch (status) {
    case kUsage:
      return "script or option error";
    case kNotLoaded:
      return "TAP not loaded";
    case kCrashed:
      return "TAP crashed";
    default:
      return "tapemu failed";
  }
}

}  // namespace

std::vector<RunRecord> ReadRecords(int fd) {
  std::string bytes;
  char buffer[65536];
  for (off_t at = 0; bytes.size() < kMaxRecordBytes;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, size_t(n));
    at += n;
  }
  std::vector<RunRecord> records;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;
    RunRecord record;
    unsigned long length = 0;
    char rest = 0;
    std::string head = bytes.substr(at, end - at);
    if (sscanf(head.c_str(), "%d %d %lu%c", &record.status, &record.line, &length, &rest) != 3 ||
        length > bytes.size() - end - 1 || end + 1 + length >= bytes.size() ||
        bytes[end + 1 + length] != '\n')
      break;
    record.text = bytes.substr(end + 1, length);
    records.push_back(std::move(record));
    at = end + 2 + length;
  }
  return records;
}

std::string JunitXml(const JunitRun& run) {
  std::string failures, ending;
  int failed = 0, endingStatus = 0;
  for (const RunRecord& record : run.records) {
    if (record.status == kFailed) {
      failures += record.text + "\n";
      failed++;
    } else if (endingStatus == 0) {
      ending = record.text;
      endingStatus = record.status;
    }
  }
  bool error = run.status != kPassed && run.status != kFailed;
  if (error && ending.empty())
    ending = "tapemu ended with exit status " + std::to_string(run.status) +
             " (its standard error says why)";
  if (!error && run.status == kFailed && failed == 0) failures = "an expectation failed\n";

  char seconds[32];
  snprintf(seconds, sizeof seconds, "%.3f", run.seconds);
  time_t started = time(nullptr) - time_t(run.seconds);
  char timestamp[32] = "1970-01-01T00:00:00";
  tm local;
  if (localtime_r(&started, &local) != nullptr)
    strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%S", &local);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') strcpy(host, "localhost");

  std::string suite = BaseName(run.tapFile);
  std::string test = run.script.empty() ? "start" : run.script == "-" ? "stdin" : run.script;
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<testsuite name=\"" + Xml(suite, true) + "\" tests=\"1\" failures=\"" +
       (run.status == kFailed ? "1" : "0") + "\" errors=\"" + (error ? "1" : "0") +
       "\" skipped=\"0\" time=\"" + seconds + "\" timestamp=\"" + timestamp + "\" hostname=\"" +
       Xml(host, true) + "\">\n";
  x += "  <properties>\n";
  x += "    <property name=\"tap\" value=\"" + Xml(run.tapFile, true) + "\"/>\n";
  x += "    <property name=\"script\" value=\"" + Xml(run.script, true) + "\"/>\n";
  x += "    <property name=\"exit-status\" value=\"" + std::to_string(run.status) + "\"/>\n";
  x += "  </properties>\n";
  x += "  <testcase name=\"" + Xml(test, true) + "\" classname=\"" + Xml(suite, true) +
       "\" time=\"" + seconds + "\"";
  if (error) {
    x += ">\n    <error type=\"" + std::string(ErrorType(run.status)) + "\" message=\"" +
         Xml(ending, true) + "\">" + Xml(failures + ending, false) + "</error>\n  </testcase>\n";
  } else if (run.status == kFailed) {
    std::string first = failures.substr(0, failures.find('\n'));
    std::string message =
        failed > 1 ? std::to_string(failed) + " expectations failed, the first: " + first : first;
    x += ">\n    <failure type=\"expectation\" message=\"" + Xml(message, true) + "\">" +
         Xml(failures, false) + "</failure>\n  </testcase>\n";
  } else {
    x += "/>\n";
  }
  x += "  <system-out></system-out>\n  <system-err></system-err>\n</testsuite>\n";
  return x;
}

bool WriteJunit(const std::string& path, const JunitRun& run, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is a device, FIFO or socket";
    return false;
  }
  // A link at path keeps pointing where it did: the file it names is the one replaced.
  std::string target = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    target = real;
    free(real);
  }
  std::string folder = std::filesystem::path(target).parent_path().string();
  std::string temporary = (folder.empty() ? "." : folder) + "/.tapemu-junit-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = strerror(errno);
    return false;
  }
  std::string text = JunitXml(run);
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    ok = n > 0 || (n < 0 && errno == EINTR);
    if (n > 0) done += size_t(n);
  }
  mode_t mask = umask(0);
  umask(mask);
  ok = ok && fchmod(fd, 0666 & ~mask) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    *error = strerror(errno);
    unlink(temporary.c_str());
  }
  return ok;
}

}  // namespace emu
