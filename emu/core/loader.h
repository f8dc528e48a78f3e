// What the emulator checks of a TAP file before the system loader maps it, and the system
// loader's trial run on it in a child process. The system loader trusts the files it maps; these
// checks stand between it and a damaged file.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// Deep binding: the TAP's own needed libraries come before this process's symbols, as on the
// receiver, where they are all it has. The sanitizers' runtime refuses it; their build of the TAP
// reaches the emulator's open, write and close by names of their own (tap_libc.h).
#ifdef TOBRIN_SANITIZE
constexpr int kTapBinding = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kTapBinding = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

// A file's bytes; empty when it cannot be read.
std::vector<uint8_t> FileBytes(const std::string& path);
// The ELF header's own checks, and every table and loaded part it names inside the file. On
// failure: false, the reason in one line.
bool CheckElf(const std::string& path, std::string* error);
// The tables of constructors and destructors, each with its size and inside what the file maps,
// the constructor and destructor in its code, the string table with its size inside it and every
// name the loader reads ended there, and the symbol and hash tables starting inside it. Empty, or
// why the file is refused.
std::string TablesOutside(const std::vector<uint8_t>& bytes, const std::string& path);
// The bytes with their constructors and destructors taken out, in a file of memory (closed on
// exec); -1 when it cannot be made.
int WithoutConstructors(std::vector<uint8_t> bytes);
// Whether the system loader survives loading and closing the file, tried in a fork of this
// process. On failure: false, the reason in one line.
bool LoaderSurvives(const std::vector<uint8_t>& bytes, const std::string& path,
                    std::string* error);
// The text with its control bytes made '?', for a refusal of one line.
std::string OneLine(std::string text);

}  // namespace emu
