/*
 * Exports _tapTask, a table of 16 zeroed entries, under its unmangled name.
 */
#include "hook.h"
extern "C" {
FIRMWARE_EXPORT TapTaskEntry _tapTask[16] = {};
}
