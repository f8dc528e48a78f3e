/*
 * Exports ApplHdd_RestoreWorkFolder, which calls through a hook that is null until set.
 */
#include "hook.h"
FIRMWARE_FUNCTION(int, ApplHdd_RestoreWorkFolder, (), ())
