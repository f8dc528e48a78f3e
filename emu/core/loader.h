// What the emulator checks of a TAP file before the system loader maps it, and the system
// loader's trial run on it in another process. The system loader trusts the files it maps; these
// checks stand between it and a damaged file.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <functional>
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
// and the constructor and destructor in its code. Empty, or why the file is refused.
std::string TablesOutside(const std::vector<uint8_t>& bytes, const std::string& path);
// The bytes with their constructors and destructors taken out, in a file of memory (closed on
// exec); -1 when it cannot be made.
int WithoutConstructors(std::vector<uint8_t> bytes);
// Whether the system loader survives loading and closing the file. trial (Options::loaderTrial)
// tries it; where that is empty or answers -1, a fork of this process does. On failure: false,
// the reason in one line.
bool LoaderSurvives(const std::vector<uint8_t>& bytes, const std::string& path,
                    const std::function<int(int)>& trial, std::string* error);
// The trial itself, in the process that is to make it: loads the copy without its constructors
// (open on descriptor copy) as a TAP is loaded, looks up what the emulator looks up, closes it,
// and ends the process: with status 0, or by the loader's fault; by SIGALRM after 10 s. Before
// status 0 it writes one byte to told, if given, which the one waiting may take for the status.
[[noreturn]] void LoaderTrial(int copy, int told = -1);
// The text with its control bytes made '?', for a refusal of one line.
std::string OneLine(std::string text);

}  // namespace emu
