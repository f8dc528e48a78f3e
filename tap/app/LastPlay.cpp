// The last-play record "tb.lst" in the settings folder.
#include <cstring>

#include "app/Tobrin.h"
#include "hdd/hdd.h"
#include "le.h"

LastPlayRecord LastPlayFile;

// The file's bytes; static rather than on the stack, which is small on the receiver.
static uint8_t image[LASTPLAY_SIZE];

constexpr uint32_t NAME_OFFSET = 8;
constexpr uint32_t FOLDER_OFFSET = NAME_OFFSET + sizeof LastPlayFile.FileName;
static_assert(FOLDER_OFFSET + sizeof LastPlayFile.Folder == LASTPLAY_SIZE);

void ReadLastPlay(void) {
  HDD_ChangeDir("/ProgramFiles/Settings/Tobrin");
  TapFile* file = TAP_Hdd_Fopen("tb.lst");
  if (file == nullptr) return;
  // A file shorter than a record was not written by this module: it is not taken at all.
  if (TAP_Hdd_Fread(image, LASTPLAY_SIZE, 1, file) == 1) {
    LastPlayFile.CurrentBlock = static_cast<int32_t>(ReadLE32(image));
    LastPlayFile.PlayMode = ReadLE32(image + 4);
    memcpy(LastPlayFile.FileName, image + NAME_OFFSET, sizeof LastPlayFile.FileName);
    memcpy(LastPlayFile.Folder, image + FOLDER_OFFSET, sizeof LastPlayFile.Folder);
    // The file is outside input: every reader relies on the terminators.
    LastPlayFile.FileName[sizeof LastPlayFile.FileName - 1] = '\0';
    LastPlayFile.Folder[sizeof LastPlayFile.Folder - 1] = '\0';
  }
  TAP_Hdd_Fclose(file);
}

void WriteLastPlay(void) {
  // Anywhere else a "tb.lst" is somebody else's file.
  if (EnterFolder("/ProgramFiles/Settings/Tobrin") == 0) return;
  TapFile* file = nullptr;
  if (TAP_Hdd_Exist("tb.lst") != 0) {
    file = TAP_Hdd_Fopen("tb.lst");
    if (file == nullptr) return;
    // No call cuts a file short: a longer one is made anew, or its old tail would stay.
    if (TAP_Hdd_Flen(file) > LASTPLAY_SIZE) {
      TAP_Hdd_Fclose(file);
      TAP_Hdd_Delete("tb.lst");
      file = nullptr;
    }
  }
  if (file == nullptr) {
    TAP_Hdd_Create("tb.lst", ATTR_NORMAL);
    file = TAP_Hdd_Fopen("tb.lst");
  }
  if (file == nullptr) return;
  WriteLE32(image, static_cast<uint32_t>(LastPlayFile.CurrentBlock));
  WriteLE32(image + 4, LastPlayFile.PlayMode);
  memcpy(image + NAME_OFFSET, LastPlayFile.FileName, sizeof LastPlayFile.FileName);
  memcpy(image + FOLDER_OFFSET, LastPlayFile.Folder, sizeof LastPlayFile.Folder);
  TAP_Hdd_Fwrite(image, LASTPLAY_SIZE, 1, file);
  TAP_Hdd_Fclose(file);
}
