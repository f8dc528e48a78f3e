/*
 * Exports ApplHdd_SelectFolder, which passes folder and path unchanged to its hook.
 */
#include "hook.h"
FIRMWARE_FUNCTION(int, ApplHdd_SelectFolder, (void* folder, const char* path), (folder, path))
