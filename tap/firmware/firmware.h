// Firmware access beyond the TAP interface: symbols of the running firmware found by name, the
// receiver model table and the remote key translation.
#pragma once

#include <cstdint>

#include "tap.h"

// The address of a firmware symbol, or null when the firmware lacks it.
void* TryResolve(const char* name);

// Cached lookups; null while the symbol cannot be found (looked up again at the next call).
void* FIS_fwAppl_ConvertToValidUTF8Str(void);  // present on firmware that keeps names in UTF-8
void* FIS_vOsdMap(void);                       // TapOsdRegionRecord[], by region number
void* FIS_vTAPTable(void);                     // TapTaskEntry[]
void* FIS_vCurTapTask(void);                   // uint32_t: index of the running TAP's entry

// The model table "FirmwareTMS.dat": a header (magic at 0, a check word of 0 at 8, the entry
// count at 12), then the entries, each a 16-bit system id, a zero-terminated model name and a
// 32-bit remote type.
constexpr uint32_t FWDAT_MAGIC = 0x12345678;
constexpr uint32_t FWDAT_HEADER_SIZE = 20;
constexpr uint32_t FWDAT_ENTRY_SIZE = 348;
constexpr uint32_t FWDAT_NAME_OFFSET = 4;
constexpr uint32_t FWDAT_REMOTE_OFFSET = 320;

// The receiver's system id: the low 16 bits of TAP_GetSystemId().
uint16_t GetSysID(void);
// The image of the table, read whole once and kept for the life of the TAP; null while none is
// held. The only heap block the TAP keeps.
extern uint8_t* FWDATBin;
// 1 when the model table image is held; fills the given out-parameters (each may be null) with its
// header, its first entry and the end of its entries. The file is found as a settings file is
// (INILocateFile, no application folder), and looked for again at each call until one is held.
// A file is refused, and read again at the next call, when its magic or check word is wrong,
// when it cannot be read whole, or when its entries or a model name inside them do not end
// within the file. The TAP's current folder is kept.
int LoadFirmwareDat(const uint8_t** header, const uint8_t** entries, const uint8_t** tableEnd);
// The model name of the first entry for the low 16 bits of sysId, or "???".
const char* GetToppyString(uint32_t sysId);

// Remote type of the receiver (2: keys are translated); 1 until the model table says otherwise.
extern int32_t RemoteType;
extern TapEventHandler Original_TAP_EventHandler;
// Puts the key translation in front of handler in this TAP's task entry (enable 1) or removes
// it (enable 0). 1 when done.
int KeyTranslate(int enable, TapEventHandler handler);
uint32_t KeyTranslateHook(uint16_t event, uint32_t param1, uint32_t param2);
