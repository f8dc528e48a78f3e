/*
 * Exports the pointer _hddDivxFolder, preset to a zeroed 16-byte buffer private to this object.
 */
#include "hook.h"
static uint8_t MediaFolder[16];
extern "C" {
FIRMWARE_EXPORT uint8_t* _hddDivxFolder = MediaFolder;
}
