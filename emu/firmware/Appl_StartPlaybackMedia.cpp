/*
 * Exports Appl_StartPlaybackMedia, whose four arguments go to its hook in order.
 */
#include "hook.h"
FIRMWARE_FUNCTION(int, Appl_StartPlaybackMedia,
                  (const char* name, unsigned int start, bool a, bool b), (name, start, a, b))
