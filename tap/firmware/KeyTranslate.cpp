#include "firmware/firmware.h"
#include "le.h"

int32_t RemoteType = 1;
TapEventHandler Original_TAP_EventHandler = nullptr;

static void FindRemoteType(void) {
  const uint8_t* header = nullptr;
  const uint8_t* entry = nullptr;
  if (LoadFirmwareDat(&header, &entry, nullptr) == 0) return;
  uint32_t count = ReadLE32(header + 12);
  for (uint32_t i = 0; i < count; i++, entry += FWDAT_ENTRY_SIZE) {
    // The whole 32-bit id: an id with bits above bit 15 matches no model.
    if (ReadLE16(entry) == TAP_GetSystemId()) {
      RemoteType = static_cast<int32_t>(ReadLE32(entry + FWDAT_REMOTE_OFFSET));
      return;
    }
  }
}

int KeyTranslate(int enable, TapEventHandler handler) {
  FindRemoteType();
  auto* table = static_cast<TapTaskEntry*>(FIS_vTAPTable());
  auto* index = static_cast<const uint32_t*>(FIS_vCurTapTask());
  if (table == nullptr || index == nullptr) return 0;
  TapTaskEntry& task = table[*index];
  if (enable != 0) {
    if (task.eventHandler != handler) return 0;
    Original_TAP_EventHandler = task.eventHandler;
    task.eventHandler = KeyTranslateHook;
  } else {
    if (task.eventHandler != KeyTranslateHook) return 0;
    task.eventHandler = Original_TAP_EventHandler;
    Original_TAP_EventHandler = nullptr;
  }
  return 1;
}
