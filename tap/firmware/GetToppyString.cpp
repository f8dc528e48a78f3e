#include "firmware/firmware.h"
#include "le.h"

const char* GetToppyString(uint32_t sysId) {
  const uint8_t* header = nullptr;
  const uint8_t* entry = nullptr;
  if (LoadFirmwareDat(&header, &entry, nullptr) == 0) return "???";
  uint32_t count = ReadLE32(header + 12);
  for (uint32_t i = 0; i < count; i++, entry += FWDAT_ENTRY_SIZE) {
    if (ReadLE16(entry) == (sysId & 0xFFFF))
      return reinterpret_cast<const char*>(entry + FWDAT_NAME_OFFSET);
  }
  return "???";
}
