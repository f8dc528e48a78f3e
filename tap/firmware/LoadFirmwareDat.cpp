#include "debug/debug.h"
#include "firmware/firmware.h"
#include "hdd/hdd.h"
#include "ini/ini.h"
#include "le.h"

uint8_t* FWDATBin = nullptr;

// The table and every model name in it lie whole inside the size bytes of image: a copied file
// cut short, or a count from a damaged header, must not lead a lookup past the image.
static bool TableIsWhole(const uint8_t* image, uint32_t size) {
  uint32_t count = ReadLE32(image + 12);
  if (count > (size - FWDAT_HEADER_SIZE) / FWDAT_ENTRY_SIZE) return false;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* name = image + FWDAT_HEADER_SIZE + FWDAT_ENTRY_SIZE * i + FWDAT_NAME_OFFSET;
    const uint8_t* end = name + (FWDAT_REMOTE_OFFSET - FWDAT_NAME_OFFSET);
    while (name < end && *name != 0) name++;
    if (name == end) return false;
  }
  return true;
}

// The image of the table in the folder where INILocateFile leaves the TAP, read whole, or null.
static uint8_t* ReadTable(void) {
  TapFile* file = TAP_Hdd_Fopen("FirmwareTMS.dat");
  if (file == nullptr) return nullptr;
  uint32_t size = TAP_Hdd_Flen(file);
  uint8_t* image = nullptr;
  // Shorter than its header, it is no table: nothing to allocate.
  if (size >= FWDAT_HEADER_SIZE)
    image = static_cast<uint8_t*>(TAP_MemAlloc_Chk("LoadFirmwareDat", size));
  bool read = image != nullptr && TAP_Hdd_Fread(image, size, 1, file) != 0;
  TAP_Hdd_Fclose(file);
  if (image != nullptr && !(read && TableIsWhole(image, size))) {
    TAP_MemFree(image);
    image = nullptr;
  }
  return image;
}

int LoadFirmwareDat(const uint8_t** header, const uint8_t** entries, const uint8_t** tableEnd) {
  HDD_TAP_PushDir();
  if (FWDATBin == nullptr && INILocateFile("FirmwareTMS.dat", nullptr) != INI_LOC_NONE)
    FWDATBin = ReadTable();
  if (FWDATBin != nullptr && (ReadLE32(FWDATBin) != FWDAT_MAGIC || ReadLE32(FWDATBin + 8) != 0)) {
    TAP_MemFree(FWDATBin);
    FWDATBin = nullptr;
  }
  HDD_TAP_PopDir();
  if (FWDATBin == nullptr) return 0;
  if (header != nullptr) *header = FWDATBin;
  if (entries != nullptr) *entries = FWDATBin + FWDAT_HEADER_SIZE;
  if (tableEnd != nullptr)
    *tableEnd = FWDATBin + FWDAT_HEADER_SIZE + FWDAT_ENTRY_SIZE * ReadLE32(FWDATBin + 12);
  return 1;
}
