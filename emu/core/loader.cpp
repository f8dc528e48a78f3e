// The loader's checks of a TAP file before the system loader maps it (loader.h).
#include "core/loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>

#include "core/watch.h"
#include "le.h"

namespace emu {

namespace {

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case 3:
      return "x86";
    case 8:
      return "MIPS";
    case 40:
      return "ARM";
    case 62:
      return "x86-64";
    case 183:
      return "AArch64";
    default:
      return "ELF machine " + std::to_string(machine);
  }
}

uint64_t Field(const std::vector<uint8_t>& bytes, size_t at, bool wide) {
  uint64_t value = ReadLE32(bytes.data() + at);
  if (wide) value |= uint64_t(ReadLE32(bytes.data() + at + 4)) << 32;
  return value;
}

// A program header of a file that CheckElf has passed: every one lies inside the file, and so does
// the part each names.
struct Segment {
  uint32_t type, flags;
  uint64_t offset, address, fileSize, memorySize;
};
std::vector<Segment> Segments(const std::vector<uint8_t>& bytes) {
  bool wide = bytes[4] == 2;
  uint64_t phoff = Field(bytes, wide ? 32 : 28, wide);
  uint16_t phentsize = ReadLE16(bytes.data() + (wide ? 54 : 42));
  uint16_t phnum = ReadLE16(bytes.data() + (wide ? 56 : 44));
  std::vector<Segment> segments;
  for (uint16_t i = 0; i < phnum; i++) {
    size_t at = size_t(phoff + uint64_t(phentsize) * i);
    segments.push_back(
        {ReadLE32(bytes.data() + at), ReadLE32(bytes.data() + at + (wide ? 4 : 24)),
         Field(bytes, at + (wide ? 8 : 4), wide), Field(bytes, at + (wide ? 16 : 8), wide),
         Field(bytes, at + (wide ? 32 : 16), wide), Field(bytes, at + (wide ? 40 : 20), wide)});
  }
  return segments;
}

// Calls each(tag, value offset) for the entries of the dynamic section up to DT_NULL.
template <typename Each>
void ForEachDynamic(const std::vector<uint8_t>& bytes, Each each) {
  bool wide = bytes[4] == 2;
  const size_t entry = wide ? 16 : 8;
  for (const Segment& segment : Segments(bytes)) {
    if (segment.type != 2) continue;  // PT_DYNAMIC
    for (uint64_t d = segment.offset; d + entry <= segment.offset + segment.fileSize; d += entry) {
      uint64_t tag = Field(bytes, size_t(d), wide);
      if (tag == 0) break;
      each(tag, size_t(d));
    }
  }
}

}  // namespace

// A file's bytes; empty when it cannot be read.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return bytes;
  uint8_t buffer[65536];
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  close(in);
  return bytes;
}

// The ELF header's own checks, and every table and loaded part it names inside the file: the
// loader maps what lies past the end and the TAP would fault on it.
bool CheckElf(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  struct stat info;
  std::vector<uint8_t> bytes;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.resize(size_t(info.st_size));
    size_t got = 0;
    ssize_t n;
    while (got < bytes.size() && (n = read(fd, bytes.data() + got, bytes.size() - got)) > 0)
      got += size_t(n);
    bytes.resize(got);
  }
  close(fd);
  if (!S_ISREG(info.st_mode)) {
    *error = path + " is not a file";
    return false;
  }
  if (bytes.size() < 20 || memcmp(bytes.data(),
                                  "\x7f"
                                  "ELF",
                                  4) != 0) {
    *error = path + " is not an ELF file";
    return false;
  }
  uint16_t machine = ReadLE16(bytes.data() + 18);
  bool wide = bytes[4] == 2;
#if defined(__mips__)
  const uint16_t own = 8;
  const bool ownWide = false;
#else
  const uint16_t own = 62;
  const bool ownWide = true;
#endif
  if (machine != own || (bytes[4] != 1 && bytes[4] != 2) || wide != ownWide || bytes[5] != 1) {
    std::string kind = bytes[4] == 1 ? "32-bit " : bytes[4] == 2 ? "64-bit " : "";
    kind += bytes[5] == 1 ? "little-endian " : bytes[5] == 2 ? "big-endian " : "";
    *error = path + " is built for another architecture (" + kind + MachineName(machine) +
             "); this tapemu runs " + (ownWide ? "64-bit" : "32-bit") + " little-endian " +
             MachineName(own) + " TAPs";
    return false;
  }
  uint64_t size = bytes.size();
  auto inside = [&](uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset;
  };
  bool whole = inside(0, wide ? 64 : 52);
  if (whole) {
    uint64_t phoff = Field(bytes, wide ? 32 : 28, wide);
    uint64_t shoff = Field(bytes, wide ? 40 : 32, wide);
    uint16_t phentsize = ReadLE16(bytes.data() + (wide ? 54 : 42));
    uint16_t phnum = ReadLE16(bytes.data() + (wide ? 56 : 44));
    uint16_t shentsize = ReadLE16(bytes.data() + (wide ? 58 : 46));
    uint16_t shnum = ReadLE16(bytes.data() + (wide ? 60 : 48));
    whole = inside(phoff, uint64_t(phentsize) * phnum) &&
            (shnum == 0 || inside(shoff, uint64_t(shentsize) * shnum)) &&
            (phnum == 0 || phentsize >= (wide ? 40 : 32));
    for (uint16_t i = 0; whole && i < phnum; i++) {
      size_t at = size_t(phoff + uint64_t(phentsize) * i);
      whole = inside(Field(bytes, at + (wide ? 8 : 4), wide),
                     Field(bytes, at + (wide ? 32 : 16), wide));
    }
  }
  if (!whole) {
    *error = path + " is truncated: its ELF headers name parts beyond its " + std::to_string(size) +
             " bytes";
    return false;
  }
  return true;
}

// A file's bytes with its constructors and destructors taken out of its dynamic section (their tags
// made DT_DEBUG, which a loaded object's loader ignores), in a file of memory; -1 when it cannot
// be made.
int WithoutConstructors(std::vector<uint8_t> bytes) {
  if (bytes.empty()) return -1;
  const size_t entry = bytes[4] == 2 ? 16 : 8;
  ForEachDynamic(bytes, [&](uint64_t tag, size_t at) {
    // DT_INIT, DT_FINI, DT_INIT_ARRAY, DT_FINI_ARRAY, DT_PREINIT_ARRAY
    if (tag == 12 || tag == 13 || tag == 25 || tag == 26 || tag == 32) {
      bytes[at] = 21;
      for (size_t b = 1; b < entry / 2; b++) bytes[at + b] = 0;
    }
  });
  int fd = memfd_create("tap", MFD_CLOEXEC);
  size_t written = 0;
  ssize_t n;
  while (fd >= 0 && written < bytes.size() &&
         (n = write(fd, bytes.data() + written, bytes.size() - written)) > 0)
    written += size_t(n);
  if (fd >= 0 && written < bytes.size()) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// The tables of constructors and destructors that the dynamic section names, each with its size
// and inside what the file maps: the system loader reads them without a check, and would fault
// at the load or at dlclose, in this process. Empty, or why the file is refused.
std::string TablesOutside(const std::vector<uint8_t>& bytes, const std::string& path) {
  if (bytes.empty()) return "";  // the load itself will show
  bool wide = bytes[4] == 2;
  const std::vector<Segment> segments = Segments(bytes);
  // [start, end) of each loaded segment, and of those that hold code
  std::vector<std::pair<uint64_t, uint64_t>> mapped, code;
  // The loaded parts in ascending order, none overlapping the one before nor past the end of
  // memory: the loader reserves memory from the first part's start to the last part's end, and
  // maps each part in there at its address, over whatever else of the process lies at an address
  // outside.
  for (const Segment& segment : segments) {
    if (segment.type != 1) continue;
    if (segment.address + segment.memorySize < segment.address ||
        (!mapped.empty() && segment.address < mapped.back().second))
      return path + " cannot be loaded: its loaded parts overlap or are out of order";
    mapped.emplace_back(segment.address, segment.address + segment.memorySize);
    if ((segment.flags & 1) != 0) code.push_back(mapped.back());  // PF_X
  }
  std::map<uint64_t, uint64_t> dynamic;  // the first entry of each tag
  ForEachDynamic(bytes, [&](uint64_t tag, size_t at) {
    dynamic.emplace(tag, Field(bytes, at + (wide ? 8 : 4), wide));
  });
  auto inside = [](uint64_t start, uint64_t size, const auto& ranges) {
    for (const auto& [from, to] : ranges)
      if (start >= from && size <= to - from && start - from <= to - from - size) return true;
    return false;
  };
  // DT_INIT_ARRAY, DT_FINI_ARRAY, DT_PREINIT_ARRAY with their sizes; DT_INIT and DT_FINI.
  for (const auto& [array, size] : {std::pair{25u, 27u}, {26u, 28u}, {32u, 33u}}) {
    if (dynamic.count(array) == 0) continue;
    if (dynamic.count(size) == 0 || !inside(dynamic[array], dynamic[size], mapped))
      return path + " cannot be loaded: a table of its constructors or destructors lies outside it";
  }
  for (uint64_t function : {12u, 13u})
    if (dynamic.count(function) != 0 && !inside(dynamic[function], 1, code))
      return path + " cannot be loaded: its constructor or destructor lies outside its code";
  // The byte at an address the file maps: stored in the file, or a zero of what is not; -1 outside.
  auto byteAt = [&](uint64_t address) -> int {
    for (const Segment& segment : segments)
      if (segment.type == 1 && address >= segment.address &&
          address - segment.address < segment.memorySize)
        return address - segment.address < segment.fileSize
                   ? bytes[size_t(segment.offset + (address - segment.address))]
                   : 0;
    return -1;
  };
  // The string table with its size (DT_STRTAB, DT_STRSZ), and each name the loader reads from it
  // (DT_NEEDED, DT_SONAME, DT_RPATH, DT_RUNPATH) ended inside it: the loader would read on past
  // what it mapped, into whatever lies there.
  if (dynamic.count(5) != 0 || dynamic.count(10) != 0) {
    if (dynamic.count(5) == 0 || dynamic.count(10) == 0 || !inside(dynamic[5], dynamic[10], mapped))
      return path + " cannot be loaded: its string table lies outside it";
    const uint64_t strings = dynamic[5], size = dynamic[10];
    bool ended = true;
    ForEachDynamic(bytes, [&](uint64_t tag, size_t at) {
      if (!ended || (tag != 1 && tag != 14 && tag != 15 && tag != 29)) return;
      uint64_t name = Field(bytes, at + (wide ? 8 : 4), wide);
      ended = false;
      for (uint64_t i = name; i < size && !ended; i++) ended = byteAt(strings + i) == 0;
    });
    if (!ended) return path + " cannot be loaded: a name it needs lies outside its string table";
  }
  // The symbol table and the hash tables (DT_SYMTAB, DT_HASH, DT_GNU_HASH) start inside it.
  for (uint64_t table : {6u, 4u, 0x6ffffef5u})
    if (dynamic.count(table) != 0 && !inside(dynamic[table], wide ? 24 : 16, mapped))
      return path + " cannot be loaded: its symbol or hash table lies outside it";
  // The relocations: each table stored in the file with its size, and every place one writes
  // inside what the file maps. The loader writes there unchecked, and a place outside is another
  // object's memory, which no fault would show.
  std::vector<std::pair<uint64_t, uint64_t>> stored;
  for (const Segment& segment : segments)
    if (segment.type == 1 && segment.address + segment.fileSize >= segment.address)
      stored.emplace_back(segment.address, segment.address + segment.fileSize);
  const uint64_t word = wide ? 8 : 4;
  auto wordAt = [&](uint64_t address) {
    uint64_t value = 0;
    for (uint64_t b = word; b-- > 0;) value = value << 8 | uint64_t(byteAt(address + b) & 0xFF);
    return value;
  };
  const uint64_t plt = dynamic.count(20) != 0 ? dynamic[20] : 7;  // DT_PLTREL: DT_RELA or DT_REL
  // DT_RELA, DT_REL, DT_JMPREL and DT_RELR; their sizes; the size of an entry.
  const struct {
    uint64_t table, size, entry;
  } relocations[] = {{7, 8, wide ? 24u : 12u},
                     {17, 18, wide ? 16u : 8u},
                     {23, 2, plt == 7 ? (wide ? 24u : 12u) : (wide ? 16u : 8u)},
                     {36, 35, word}};
  for (const auto& r : relocations) {
    if (dynamic.count(r.table) == 0) continue;
    const uint64_t start = dynamic[r.table];
    const uint64_t size = dynamic.count(r.size) != 0 ? dynamic[r.size] : 0;
    if (dynamic.count(r.size) == 0 || !inside(start, size, stored))
      return path + " cannot be loaded: a table of its relocations lies outside it";
    bool within = true;
    if (r.table != 36) {
      for (uint64_t at = start; within && size - (at - start) >= r.entry; at += r.entry)
        within = inside(wordAt(at), word, mapped);
    } else {
      // Relative relocations packed: an address, then bitmaps of the words that follow it.
      uint64_t next = 0;
      for (uint64_t at = start; within && size - (at - start) >= word; at += word) {
        uint64_t entry = wordAt(at);
        if ((entry & 1) == 0) {
          within = inside(entry, word, mapped);
          next = entry + word;
          continue;
        }
        for (uint64_t bit = 1; within && bit < 8 * word; bit++)
          if ((entry >> bit & 1) != 0) within = inside(next + (bit - 1) * word, word, mapped);
        next += (8 * word - 1) * word;
      }
    }
    if (!within) return path + " cannot be loaded: a relocation of it writes outside it";
  }
  return "";
}

namespace {

// In the child: loads the copy as a TAP is loaded, looks up what the emulator looks up, closes it,
// and ends with status 0, or by the loader's fault; by SIGALRM after 10 s.
[[noreturn]] void LoaderTrial(int copy) {
  TellResultOn(-1);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM})
    std::signal(signal, SIG_DFL);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDERR_FILENO);
  alarm(10);
  void* tap = dlopen(("/proc/self/fd/" + std::to_string(copy)).c_str(), kTapBinding);
  if (tap != nullptr) {
    for (const char* symbol : {"__tap_Header__", "__TAP_Init_", "__tap_program_name__"})
      dlsym(tap, symbol);
    dlclose(tap);  // a refused file is closed again, and a damaged fini table faults there
  }
  _exit(0);
}

}  // namespace

// The system loader trusts the files it maps: a damaged dynamic section or symbol table that
// the ELF checks let through faults inside dlopen or dlclose. A child process loads and closes the
// file first, without its constructors and destructors, so that such a file is refused instead of
// taken for a crash of the TAP, and the TAP's own code runs once, at the load; their tables are
// checked apart (TablesOutside). A fork, not a fresh process: the loader's faults on such a file
// can depend on what else the process holds and where, which the child shares.
bool LoaderSurvives(const std::vector<uint8_t>& bytes, const std::string& path,
                    std::string* error) {
  int copy = WithoutConstructors(bytes);
  if (copy < 0) return true;  // the load itself will show
  pid_t child = fork();
  if (child == 0) LoaderTrial(copy);
  close(copy);
  if (child < 0) return true;  // no way to tell: the load itself will show
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *error = path + " cannot be loaded: the system loader fails on it (" +
           (WIFSIGNALED(status) ? strsignal(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status))) +
           ")";
  return false;
}

// The system loader's message names what the file names, such as a needed library, byte for byte:
// a line end or another control byte in it would break the one line of the refusal.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

}  // namespace emu
