/*
 * Exports the 32-bit variable _curTapTask, 0 at load, under its unmangled name.
 */
#include "hook.h"
extern "C" {
FIRMWARE_EXPORT uint32_t _curTapTask = 0;
}
