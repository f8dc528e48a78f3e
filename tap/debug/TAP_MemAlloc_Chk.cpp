#include <cstring>

#include "debug/debug.h"
#include "tap.h"

void* TAP_MemAlloc_Chk(const char* name, uint32_t size) {
  void* block = TAP_MemAlloc(size);
  if (block == nullptr && name != nullptr) {
    // The caller's name is cut so that the warning always fits puffer.
    char caller[256];
    strncpy(caller, name, sizeof caller - 1);
    caller[sizeof caller - 1] = '\0';
    TAP_SPrint(puffer, "TAP_MemAlloc_Chk Warning: TAP_MemAlloc(%d) returned NULL pointer @ %s\n",
               size, caller);
    PrintNet(puffer);
  }
  return block;
}
