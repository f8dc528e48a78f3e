// Media playback through the firmware: the TAP interface only starts recordings.
#include "app/Tobrin.h"
#include "firmware/firmware.h"
#include "hdd/hdd.h"
#include "le.h"

typedef int32_t (*StartPlaybackMediaFn)(const char* name, unsigned int start, bool a, bool b);
typedef int32_t (*WorkFolderFn)(void);
typedef int32_t (*SetWorkFolderFn)(void* folder);
typedef int32_t (*SelectFolderFn)(void* folder, const char* path);

// Found once, kept for the life of the TAP; a failed lookup is repeated at the next call.
static StartPlaybackMediaFn Appl_StartPlaybackMedia;
static WorkFolderFn ApplHdd_SaveWorkFolder;
static WorkFolderFn ApplHdd_RestoreWorkFolder;
static SetWorkFolderFn ApplHdd_SetWorkFolder;
static SelectFolderFn ApplHdd_SelectFolder;
static uint8_t** _hddDivxFolder;

template <typename T>
static bool Resolve(T* cache, const char* symbol) {
  if (*cache == nullptr) *cache = reinterpret_cast<T>(TryResolve(symbol));
  return *cache != nullptr;
}

// "mnt/hd" and the current folder: up to 249 characters.
constexpr uint32_t MEDIA_PATH_MAX = 256;
constexpr uint32_t MOUNT_LENGTH = 6;

int32_t PlayMediafile(const char* name) {
  if (!Resolve(&Appl_StartPlaybackMedia, "_Z23Appl_StartPlaybackMediaPKcjbb")) return 2;
  if (!Resolve(&ApplHdd_SaveWorkFolder, "_Z22ApplHdd_SaveWorkFolderv")) return 3;
  if (!Resolve(&ApplHdd_RestoreWorkFolder, "_Z25ApplHdd_RestoreWorkFolderv")) return 4;
  if (!Resolve(&ApplHdd_SetWorkFolder, "_Z21ApplHdd_SetWorkFolderPv")) return 5;
  if (!Resolve(&ApplHdd_SelectFolder, "_Z20ApplHdd_SelectFolderPvPKc")) return 6;
  if (!Resolve(&_hddDivxFolder, "_hddDivxFolder")) return 7;

  ApplHdd_SaveWorkFolder();

  char path[MEDIA_PATH_MAX] = "mnt/hd";
  HDD_TAP_GetCurrentDirSized(path + MOUNT_LENGTH, MEDIA_PATH_MAX - MOUNT_LENGTH);
  // A folder it cannot name (too long, or unknown) would leave "mnt/hd", the disk's root.
  if (path[MOUNT_LENGTH] == '\0') {
    ApplHdd_RestoreWorkFolder();
    return MEDIA_NO_FOLDER;
  }

  alignas(4) uint8_t folder[16];
  TAP_MemSet(folder, 0, sizeof folder);
  WriteLE32(folder, 0xBACAED31);

  int32_t result = ApplHdd_SelectFolder(folder, path);
  if (result == 0) {
    ApplHdd_SetWorkFolder(folder);
    TAP_MemCpy(*_hddDivxFolder, folder, sizeof folder);
    result = Appl_StartPlaybackMedia(name, 0, true, false);
  }
  ApplHdd_RestoreWorkFolder();
  return result;
}
