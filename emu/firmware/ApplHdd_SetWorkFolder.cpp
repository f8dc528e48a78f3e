/*
 * Exports ApplHdd_SetWorkFolder, which hands folder to its hook and returns its answer.
 */
#include "hook.h"
FIRMWARE_FUNCTION(int, ApplHdd_SetWorkFolder, (void* folder), (folder))
