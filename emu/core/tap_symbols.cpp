#include "core/tap_symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace emu {

namespace {

struct Function {
  uintptr_t start = 0, size = 0;  // as the file numbers addresses
  std::string name;
};

// Read by the crash handler: changed only while no TAP code runs (load and unload).
struct Known {
  uintptr_t bias = 0;                 // where the file's address 0 lies in memory
  uintptr_t lowest = 0, highest = 0;  // what its loaded segments span, in the file's numbers
  std::vector<Function> functions;    // by start
  std::string file;                   // its name without folders
} known;
bool isKnown = false;

// A name as a report prints it: the file's bytes reach a terminal, so no control byte, and a
// length that leaves the report room.
std::string Printable(std::string name) {
  if (name.size() > 160) name = name.substr(0, 160) + "...";
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name;
}

template <typename T>
const T* At(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t count = 1) {
  if (offset > bytes.size() || count > (bytes.size() - offset) / sizeof(T)) return nullptr;
  return reinterpret_cast<const T*>(bytes.data() + offset);
}

// The functions of the symbol table of type kind, by start; empty when it has none.
std::vector<Function> Functions(const std::vector<uint8_t>& bytes, const ElfW(Ehdr) & header,
                                uint32_t kind) {
  std::vector<Function> functions;
  auto* sections = At<ElfW(Shdr)>(bytes, header.e_shoff, header.e_shnum);
  if (sections == nullptr || header.e_shentsize != sizeof(ElfW(Shdr))) return functions;
  for (size_t i = 0; i < header.e_shnum; i++) {
    const ElfW(Shdr)& table = sections[i];
    if (table.sh_type != kind || table.sh_link >= header.e_shnum) continue;
    const ElfW(Shdr)& strings = sections[table.sh_link];
    auto* symbols = At<ElfW(Sym)>(bytes, table.sh_offset, table.sh_size / sizeof(ElfW(Sym)));
    auto* names = At<char>(bytes, strings.sh_offset, strings.sh_size);
    if (symbols == nullptr || names == nullptr) continue;
    for (size_t n = 0; n < table.sh_size / sizeof(ElfW(Sym)); n++) {
      const ElfW(Sym)& symbol = symbols[n];
      if (ELF32_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF ||
          symbol.st_name >= strings.sh_size)
        continue;
      std::string name(names + symbol.st_name,
                       strnlen(names + symbol.st_name, strings.sh_size - symbol.st_name));
      // Named as the source names it; the handler that reports a crash cannot demangle. A long
      // name, which could nest deep enough to exhaust the demangler's stack, stays as it is.
      char* plain = name.size() <= 256 && name.rfind("_Z", 0) == 0
                        ? abi::__cxa_demangle(name.c_str(), nullptr, nullptr, nullptr)
                        : nullptr;
      if (plain != nullptr) {
        name = plain;
        free(plain);
      }
      functions.push_back({uintptr_t(symbol.st_value), uintptr_t(symbol.st_size), Printable(name)});
    }
  }
  std::sort(functions.begin(), functions.end(),
            [](const Function& a, const Function& b) { return a.start < b.start; });
  return functions;
}

}  // namespace

void KnowTap(const std::vector<uint8_t>& bytes, void* handle, const std::string& file) {
  ForgetTap();
  link_map* map = nullptr;
  auto* header = At<ElfW(Ehdr)>(bytes, 0);
  if (header == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return;
  Known k;
  k.bias = uintptr_t(map->l_addr);
  k.file = Printable(file.substr(file.find_last_of('/') + 1));
  auto* segments = At<ElfW(Phdr)>(bytes, header->e_phoff, header->e_phnum);
  bool any = false;
  for (size_t i = 0; segments != nullptr && i < header->e_phnum; i++) {
    if (segments[i].p_type != PT_LOAD) continue;
    uintptr_t start = uintptr_t(segments[i].p_vaddr);
    uintptr_t end = start + uintptr_t(segments[i].p_memsz);
    k.lowest = any ? std::min(k.lowest, start) : start;
    k.highest = any ? std::max(k.highest, end) : end;
    any = true;
  }
  if (!any) return;
  k.functions = Functions(bytes, *header, SHT_SYMTAB);
  if (k.functions.empty()) k.functions = Functions(bytes, *header, SHT_DYNSYM);
  known = std::move(k);
  isKnown = true;
}

void ForgetTap() {
  isKnown = false;
  known = Known();
}

bool InTapImage(uintptr_t address) {
  uintptr_t at = address - known.bias;
  return isKnown && address >= known.bias && at >= known.lowest && at < known.highest;
}

void DescribeTapAddress(uintptr_t address, char* text, size_t size) {
  uintptr_t at = address - known.bias;
  if (!isKnown) {
    snprintf(text, size, "at 0x%lx", (unsigned long)address);
    return;
  }
  if (address < known.bias || at < known.lowest || at >= known.highest) {
    snprintf(text, size, "at 0x%lx, outside the TAP's code", (unsigned long)address);
    return;
  }
  // The last function that starts at or before the address, by halving.
  const std::vector<Function>& f = known.functions;
  size_t low = 0, high = f.size();
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (f[middle].start <= at)
      low = middle + 1;
    else
      high = middle;
  }
  if (low > 0 && at - f[low - 1].start < f[low - 1].size) {
    snprintf(text, size, "in %s+0x%lx of %s", f[low - 1].name.c_str(),
             (unsigned long)(at - f[low - 1].start), known.file.c_str());
    return;
  }
  snprintf(text, size, "at %s+0x%lx", known.file.c_str(), (unsigned long)at);
}

}  // namespace emu
