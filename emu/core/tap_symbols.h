// Where in the TAP an address lies, from the TAP file's own symbol table (.symtab, or .dynsym
// when it was stripped), for the report of a crash: "TAP_EventHandler+0x1c in probe.tap".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// The TAP just loaded from bytes (its file's contents) as handle (dlopen's): its functions are
// named in crash reports from now on, until ForgetTap.
void KnowTap(const std::vector<uint8_t>& bytes, void* handle, const std::string& file);
void ForgetTap();

// Writes where address lies into text: "in TAP_Main+0x1c of file.tap", "at file.tap+0x2f0"
// (between its functions), "at 0x7f001234, outside the TAP's code", or "at 0x7f001234" while no
// TAP is known. Async-signal-safe, for the crash handler.
void DescribeTapAddress(uintptr_t address, char* text, size_t size);

// Whether address lies in what the TAP known now maps. Async-signal-safe.
bool InTapImage(uintptr_t address);

}  // namespace emu
