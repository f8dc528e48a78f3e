// The TAP's heap and the memory and text helpers of the TAP interface.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/watch.h"
#include "host.h"

namespace emu {

void* Host::Allocate(uint32_t size) {
  void* block = nullptr;
  uint64_t bound = E().options_.maxMemory;
  if (bound != 0 && E().tapHeld_ + size > bound) {
    char what[80];
    snprintf(what, sizeof what, "held more than %llu MiB through TAP_MemAlloc",
             static_cast<unsigned long long>(bound >> 20));
    TapOverBound(what);
  }
  if (!(E().failAlloc && E().failAlloc(size))) block = malloc(size > 0 ? size : 1);
  if (block != nullptr) E().allocations_[block] = size;
  if (block != nullptr) E().tapHeld_ += size;
  return block;
}

void* Host::TAP_MemAlloc(uint32_t size) {
  void* block = Fails("TAP_MemAlloc") ? nullptr : Allocate(size);
  return Rec("TAP_MemAlloc", {V::Number(size)}, block, V::Pointer(block));
}

// 1 when the block was the TAP's.
int Host::TAP_MemFree(void* block) {
  auto held = E().allocations_.find(block);
  if (held != E().allocations_.end()) E().tapHeld_ -= held->second;
  bool known = E().allocations_.erase(block) != 0;
  if (known) free(block);
  return RecInt("TAP_MemFree", {V::Pointer(block)}, known ? 1 : 0);
}

void* Host::TAP_MemSet(void* dest, uint8_t value, uint32_t size) {
  memset(dest, value, size);
  return Rec("TAP_MemSet", {V::Pointer(dest), V::Number(value), V::Number(size)}, dest,
             V::Pointer(dest));
}

void* Host::TAP_MemCpy(void* dest, const void* src, uint32_t size) {
  memmove(dest, src, size);
  return Rec("TAP_MemCpy", {V::Pointer(dest), V::Pointer(src), V::Number(size)}, dest,
             V::Pointer(dest));
}

// The result shown is the text written.
void Host::TAP_SPrint(char* dest, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsprintf(dest, format, args);
  va_end(args);
  if (Current().trace().Wanted("TAP_SPrint"))
    Current().trace().Record(
        {Tick(), "TAP_SPrint", {V::Pointer(dest), V::Text(format)}, V::Text(dest)});
}

}  // namespace emu
