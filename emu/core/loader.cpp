// The loader's checks of a TAP file before the system loader maps it (loader.h).
#include "core/loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <map>

#include "core/watch.h"

namespace emu {

namespace {

// This build's own kind of ELF file. The files are little-endian, as both builds are, so their
// structures read as they stand once CheckElf has refused every other class, byte order and
// machine.
#if defined(__mips__)
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Dyn = Elf32_Dyn;
using Addr = Elf32_Addr;
using Rel = Elf32_Rel;
using Rela = Elf32_Rela;
using Sym = Elf32_Sym;
constexpr uint16_t kOwnMachine = EM_MIPS;
constexpr unsigned char kOwnClass = ELFCLASS32;
#else
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Dyn = Elf64_Dyn;
using Addr = Elf64_Addr;
using Rel = Elf64_Rel;
using Rela = Elf64_Rela;
using Sym = Elf64_Sym;
constexpr uint16_t kOwnMachine = EM_X86_64;
constexpr unsigned char kOwnClass = ELFCLASS64;
#endif

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case EM_386:
      return "x86";
    case EM_MIPS:
      return "MIPS";
    case EM_ARM:
      return "ARM";
    case EM_X86_64:
      return "x86-64";
    case EM_AARCH64:
      return "AArch64";
    default:
      return "ELF machine " + std::to_string(machine);
  }
}

// The structure at offset, which the caller has checked lies inside the bytes.
template <typename T>
T At(const std::vector<uint8_t>& bytes, uint64_t offset) {
  T value;
  memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Why the bytes are not an ELF file of this build whose headers, and the parts its program
// headers name, all lie inside it (after "PATH "); empty when they are.
std::string Refusal(const std::vector<uint8_t>& bytes) {
  const size_t machineEnd = offsetof(Ehdr, e_machine) + sizeof(Ehdr::e_machine);
  if (bytes.size() < machineEnd || memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
    return "is not an ELF file";
  const unsigned char elfClass = bytes[EI_CLASS], data = bytes[EI_DATA];
  const uint16_t machine = At<uint16_t>(bytes, offsetof(Ehdr, e_machine));
  if (machine != kOwnMachine || elfClass != kOwnClass || data != ELFDATA2LSB) {
    std::string kind = elfClass == ELFCLASS32 ? "32-bit " : elfClass == ELFCLASS64 ? "64-bit " : "";
    kind += data == ELFDATA2LSB ? "little-endian " : data == ELFDATA2MSB ? "big-endian " : "";
    return "is built for another architecture (" + kind + MachineName(machine) +
           "); this tapemu runs " + (kOwnClass == ELFCLASS64 ? "64-bit" : "32-bit") +
           " little-endian " + MachineName(kOwnMachine) + " TAPs";
  }
  const uint64_t size = bytes.size();
  auto inside = [&](uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset;
  };
  const std::string truncated =
      "is truncated: its ELF headers name parts beyond its " + std::to_string(size) + " bytes";
  if (!inside(0, sizeof(Ehdr))) return truncated;
  const Ehdr header = At<Ehdr>(bytes, 0);
  if (!inside(header.e_phoff, uint64_t(header.e_phentsize) * header.e_phnum) ||
      (header.e_shnum != 0 &&
       !inside(header.e_shoff, uint64_t(header.e_shentsize) * header.e_shnum)))
    return truncated;
  // Each entry is read as a whole program header.
  if (header.e_phnum != 0 && header.e_phentsize < sizeof(Phdr))
    return "is damaged: its program headers are " + std::to_string(header.e_phentsize) +
           " bytes each, less than the " + std::to_string(sizeof(Phdr)) + " of one";
  for (uint16_t i = 0; i < header.e_phnum; i++) {
    const Phdr segment = At<Phdr>(bytes, header.e_phoff + uint64_t(header.e_phentsize) * i);
    if (!inside(segment.p_offset, segment.p_filesz)) return truncated;
  }
  return "";
}

// The program headers of bytes that Refusal has passed.
std::vector<Phdr> Segments(const std::vector<uint8_t>& bytes) {
  const Ehdr header = At<Ehdr>(bytes, 0);
  std::vector<Phdr> segments;
  for (uint16_t i = 0; i < header.e_phnum; i++)
    segments.push_back(At<Phdr>(bytes, header.e_phoff + uint64_t(header.e_phentsize) * i));
  return segments;
}

// Calls each(entry, its offset in the file) for the entries of the dynamic section up to DT_NULL,
// in bytes that Refusal has passed.
template <typename Each>
void ForEachDynamic(const std::vector<uint8_t>& bytes, Each each) {
  for (const Phdr& segment : Segments(bytes)) {
    if (segment.p_type != PT_DYNAMIC) continue;
    for (uint64_t d = segment.p_offset; d + sizeof(Dyn) <= segment.p_offset + segment.p_filesz;
         d += sizeof(Dyn)) {
      const Dyn entry = At<Dyn>(bytes, d);
      if (entry.d_tag == DT_NULL) break;
      each(entry, d);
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
  if (std::string why = Refusal(bytes); !why.empty()) {
    *error = path + " " + why;
    return false;
  }
  return true;
}

// A file's bytes with its constructors and destructors taken out of its dynamic section (their tags
// made DT_DEBUG, which a loaded object's loader ignores), in a file of memory; -1 when it cannot
// be made.
int WithoutConstructors(std::vector<uint8_t> bytes) {
  if (!Refusal(bytes).empty()) return -1;
  ForEachDynamic(bytes, [&](Dyn entry, size_t at) {
    const auto tag = entry.d_tag;
    if (tag == DT_INIT || tag == DT_FINI || tag == DT_INIT_ARRAY || tag == DT_FINI_ARRAY ||
        tag == DT_PREINIT_ARRAY) {
      entry.d_tag = DT_DEBUG;
      memcpy(bytes.data() + at + offsetof(Dyn, d_tag), &entry.d_tag, sizeof entry.d_tag);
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
  // The file is read again for these checks: they hold for these bytes only when the ELF checks
  // hold for them too, whatever became of the file in between.
  if (std::string why = Refusal(bytes); !why.empty()) return path + " " + why;
  const std::vector<Phdr> segments = Segments(bytes);
  // [start, end) of each loaded segment, and of those that hold code
  std::vector<std::pair<uint64_t, uint64_t>> mapped, code;
  // The loaded parts in ascending order, none overlapping the one before nor past the end of
  // memory: the loader reserves memory from the first part's start to the last part's end, and
  // maps each part in there at its address, over whatever else of the process lies at an address
  // outside.
  for (const Phdr& segment : segments) {
    if (segment.p_type != PT_LOAD) continue;
    if (segment.p_vaddr + segment.p_memsz < segment.p_vaddr ||
        (!mapped.empty() && segment.p_vaddr < mapped.back().second))
      return path + " cannot be loaded: its loaded parts overlap or are out of order";
    mapped.emplace_back(segment.p_vaddr, segment.p_vaddr + segment.p_memsz);
    if ((segment.p_flags & PF_X) != 0) code.push_back(mapped.back());
  }
  std::map<uint64_t, uint64_t> dynamic;  // the first entry of each tag
  ForEachDynamic(bytes, [&](const Dyn& entry, size_t) {
    dynamic.emplace(uint64_t(entry.d_tag), uint64_t(entry.d_un.d_val));
  });
  auto inside = [](uint64_t start, uint64_t size, const auto& ranges) {
    for (const auto& [from, to] : ranges)
      if (start >= from && size <= to - from && start - from <= to - from - size) return true;
    return false;
  };
  for (const auto& [array, size] : {std::pair{DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
                                    {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
                                    {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}}) {
    if (dynamic.count(array) == 0) continue;
    if (dynamic.count(size) == 0 || !inside(dynamic[array], dynamic[size], mapped))
      return path + " cannot be loaded: a table of its constructors or destructors lies outside it";
  }
  for (uint64_t function : {DT_INIT, DT_FINI})
    if (dynamic.count(function) != 0 && !inside(dynamic[function], 1, code))
      return path + " cannot be loaded: its constructor or destructor lies outside its code";
  // The byte at an address the file maps: stored in the file, or a zero of what is not; -1 outside.
  auto byteAt = [&](uint64_t address) -> int {
    for (const Phdr& segment : segments)
      if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
          address - segment.p_vaddr < segment.p_memsz)
        return address - segment.p_vaddr < segment.p_filesz
                   ? bytes[size_t(segment.p_offset + (address - segment.p_vaddr))]
                   : 0;
    return -1;
  };
  // The string table with its size, and each name the loader reads from it ended inside it: the
  // loader would read on past what it mapped, into whatever lies there.
  if (dynamic.count(DT_STRTAB) != 0 || dynamic.count(DT_STRSZ) != 0) {
    if (dynamic.count(DT_STRTAB) == 0 || dynamic.count(DT_STRSZ) == 0 ||
        !inside(dynamic[DT_STRTAB], dynamic[DT_STRSZ], mapped))
      return path + " cannot be loaded: its string table lies outside it";
    const uint64_t strings = dynamic[DT_STRTAB], size = dynamic[DT_STRSZ];
    bool ended = true;
    ForEachDynamic(bytes, [&](const Dyn& entry, size_t) {
      const auto tag = entry.d_tag;
      if (!ended || (tag != DT_NEEDED && tag != DT_SONAME && tag != DT_RPATH && tag != DT_RUNPATH))
        return;
      ended = false;
      for (uint64_t i = entry.d_un.d_val; i < size && !ended; i++) ended = byteAt(strings + i) == 0;
    });
    if (!ended) return path + " cannot be loaded: a name it needs lies outside its string table";
  }
  // The symbol table and the hash tables start inside it.
  for (uint64_t table : {DT_SYMTAB, DT_HASH, DT_GNU_HASH})
    if (dynamic.count(table) != 0 && !inside(dynamic[table], sizeof(Sym), mapped))
      return path + " cannot be loaded: its symbol or hash table lies outside it";
  // The relocations: each table stored in the file with its size, and every place one writes
  // inside what the file maps. The loader writes there unchecked, and a place outside is another
  // object's memory, which no fault would show.
  std::vector<std::pair<uint64_t, uint64_t>> stored;
  for (const Phdr& segment : segments)
    if (segment.p_type == PT_LOAD && segment.p_vaddr + segment.p_filesz >= segment.p_vaddr)
      stored.emplace_back(segment.p_vaddr, segment.p_vaddr + segment.p_filesz);
  const uint64_t word = sizeof(Addr);
  auto wordAt = [&](uint64_t address) {
    uint64_t value = 0;
    for (uint64_t b = word; b-- > 0;) value = value << 8 | uint64_t(byteAt(address + b) & 0xFF);
    return value;
  };
  const uint64_t plt = dynamic.count(DT_PLTREL) != 0 ? dynamic[DT_PLTREL] : DT_RELA;
  // Each table with its size and the size of an entry, whose first word is the place it writes.
  const struct {
    uint64_t table, size, entry;
  } relocations[] = {{DT_RELA, DT_RELASZ, sizeof(Rela)},
                     {DT_REL, DT_RELSZ, sizeof(Rel)},
                     {DT_JMPREL, DT_PLTRELSZ, plt == DT_RELA ? sizeof(Rela) : sizeof(Rel)},
                     {DT_RELR, DT_RELRSZ, word}};
  for (const auto& r : relocations) {
    if (dynamic.count(r.table) == 0) continue;
    const uint64_t start = dynamic[r.table];
    const uint64_t size = dynamic.count(r.size) != 0 ? dynamic[r.size] : 0;
    if (dynamic.count(r.size) == 0 || !inside(start, size, stored))
      return path + " cannot be loaded: a table of its relocations lies outside it";
    bool within = true;
    if (r.table != DT_RELR) {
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
