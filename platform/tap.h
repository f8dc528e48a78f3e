// The receiver's TAP interface as this plug-in uses it.
//
// Every TAP_ function is a data object in "/tapapi/TMS/libtap.so" that holds a pointer to the
// host's implementation; the receiver's firmware fills them in before the plug-in starts, the
// emulator (emu/) does the same on a PC. Calls read like plain function calls.
//
// Records that the host owns and that hold pointers are declared here once. On the 32-bit target
// their offsets and sizes are the firmware's and are checked below; a 64-bit host build takes the
// same structs with their natural layout.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// 16-bit event code, two 32-bit parameters, 32-bit result.
typedef uint32_t (*TapEventHandler)(uint16_t event, uint32_t param1, uint32_t param2);

enum : uint16_t {
  EVT_IDLE = 0x000,
  EVT_KEY = 0x100,  // param1: key code
};

// Filled by __TAP_Init_: the host calls main once, then eventHandler for every event.
struct TapRegistration {
  int (*main)(void);
  TapEventHandler eventHandler;
};

// Opaque handle of an open disk file.
struct TapFile;

// The firmware's own entry of an open file.
struct TapFileEntry {
  uint8_t reserved[8];
  const char* path;  // absolute, e.g. "/mnt/hd/DataFiles/x.rec.inf"
};

// The host's record of an open file.
struct TapFileRecord {
  uint8_t reserved[16];
  char name[128];  // zero-terminated file name
  TapFileEntry* entry;
};

// What TAP_Hdd_GetPlayInfo fills in.
struct TapPlayInfo {
  uint8_t playMode;  // 2: a recording plays; 6 or more: a media file plays
  uint8_t reserved0[11];
  uint32_t currentBlock;
  uint32_t totalBlock;
  TapFileRecord* file;
  uint8_t reserved1[284];
};

// The firmware's record of a TAP's current folder.
struct TapFolderRecord {
  uint32_t reserved;
  const char* path;  // "/mnt/hd" followed by the folder, or null
};

// One entry of the firmware's TAP task table ("_tapTask").
struct TapTaskEntry {
  uint8_t reserved0[20];
  TapEventHandler eventHandler;  // what the firmware calls for this TAP's events
  uint8_t reserved1[16];
  TapFolderRecord* currentFolder;  // may be null
};

// One record of the firmware's OSD region table ("_osdInfo"), indexed by region number.
struct TapOsdRegionRecord {
  uint32_t reserved0;
  uint16_t width;
  uint16_t reserved1;
  uint32_t reserved2[2];
};

// A picture as TAP_Osd_PutGd takes it.
struct TapGraphics {
  uint8_t header[3];    // 1, 0, 0
  uint8_t compression;  // 2: the run-length form the host decodes
  const uint8_t* data;  // compressed pixels
  uint32_t size;        // bytes of the expanded pixels, 2 per pixel
  uint16_t width;
  uint16_t height;
};

// Attributes for TAP_Hdd_Create.
enum : uint32_t {
  ATTR_FOLDER = 224,
  ATTR_NORMAL = 208,
};

// The host's functions: return type, name, parameters. One list serves the declarations below,
// the definitions in libtap.so and the emulator's implementation.
#define TAP_FUNCTION_LIST(X)                                                                      \
  X(int, TAP_Hdd_ChangeDir, (const char* path))                                                   \
  X(int, TAP_Hdd_Exist, (const char* name))                                                       \
  X(int, TAP_Hdd_Create, (const char* name, uint32_t attr))                                       \
  X(int, TAP_Hdd_Delete, (const char* name))                                                      \
  X(TapFile*, TAP_Hdd_Fopen, (const char* name))                                                  \
  X(void, TAP_Hdd_Fclose, (TapFile * file))                                                       \
  X(uint32_t, TAP_Hdd_Flen, (TapFile * file))                                                     \
  X(uint32_t, TAP_Hdd_Fseek, (TapFile * file, int32_t offset, int whence))                        \
  X(uint32_t, TAP_Hdd_Fread, (void* buf, uint32_t size, uint32_t count, TapFile* file))           \
  X(uint32_t, TAP_Hdd_Fwrite, (const void* buf, uint32_t size, uint32_t count, TapFile* file))    \
  X(int, TAP_Hdd_GetPlayInfo, (TapPlayInfo * info))                                               \
  X(int, TAP_Hdd_PlayTs, (const char* name))                                                      \
  X(int, TAP_Hdd_ChangePlaybackPos, (uint32_t block))                                             \
  X(int, TAP_GetState, (uint32_t * state, uint32_t * subState))                                   \
  X(void, TAP_ExitNormal, (void))                                                                 \
  X(void, TAP_EnterNormal, (void))                                                                \
  X(int, TAP_GenerateEvent, (uint16_t event, uint32_t param1, uint32_t param2))                   \
  X(uint32_t, TAP_GetSystemVar, (int var))                                                        \
  X(uint32_t, TAP_GetSystemId, (void))                                                            \
  X(uint32_t, TAP_GetTick, (void))                                                                \
  X(int, TAP_GetTime, (uint16_t * mjd, uint8_t * hour, uint8_t * minute, uint8_t * second))       \
  X(int, TAP_ExtractMjd,                                                                          \
    (uint16_t mjd, uint16_t * year, uint8_t * month, uint8_t * day, uint8_t * weekDay))           \
  X(void*, TAP_MemAlloc, (uint32_t size))                                                         \
  X(int, TAP_MemFree, (void* block))                                                              \
  X(void*, TAP_MemSet, (void* dest, uint8_t value, uint32_t size))                                \
  X(void*, TAP_MemCpy, (void* dest, const void* src, uint32_t size))                              \
  X(void, TAP_SPrint, (char* dest, const char* format, ...))                                      \
  X(int, TAP_Osd_Create,                                                                          \
    (uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint8_t lutIndex, int flags))       \
  X(int, TAP_Osd_Delete, (uint16_t region))                                                       \
  X(int, TAP_Osd_Sync, (void))                                                                    \
  X(int, TAP_Osd_FillBox,                                                                         \
    (uint16_t region, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t colour))  \
  X(int, TAP_Osd_Draw3dBoxFill,                                                                   \
    (uint16_t region, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t topLeft,  \
     uint32_t bottomRight, uint32_t fill))                                                        \
  X(int, TAP_Osd_PutPixel, (uint16_t region, uint32_t x, uint32_t y, uint32_t colour))            \
  X(int, TAP_Osd_PutGd, (uint16_t region, int x, int y, const TapGraphics* picture, bool sprite)) \
  X(void*, TAP_Osd_SaveBox,                                                                       \
    (uint16_t region, uint32_t x, uint32_t y, uint32_t width, uint32_t height))                   \
  X(void, TAP_Osd_RestoreBox,                                                                     \
    (uint16_t region, uint32_t x, uint32_t y, uint32_t width, uint32_t height,                    \
     const void* pixels))

#define TAP_DECLARE_POINTER(ret, name, params) extern ret(*name) params;
TAP_FUNCTION_LIST(TAP_DECLARE_POINTER)
#undef TAP_DECLARE_POINTER

}  // extern "C"

// The firmware's layouts on the receiver.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(TapRegistration) == 8);
static_assert(offsetof(TapFileEntry, path) == 8);
static_assert(offsetof(TapFileRecord, name) == 16 && offsetof(TapFileRecord, entry) == 144);
static_assert(sizeof(TapPlayInfo) == 308);
static_assert(offsetof(TapPlayInfo, currentBlock) == 12 && offsetof(TapPlayInfo, totalBlock) == 16);
static_assert(offsetof(TapPlayInfo, file) == 20);
static_assert(offsetof(TapFolderRecord, path) == 4);
static_assert(sizeof(TapTaskEntry) == 44);
static_assert(offsetof(TapTaskEntry, eventHandler) == 20);
static_assert(offsetof(TapTaskEntry, currentFolder) == 40);
static_assert(sizeof(TapGraphics) == 16 && offsetof(TapGraphics, data) == 4);
static_assert(offsetof(TapGraphics, size) == 8 && offsetof(TapGraphics, width) == 12);
#endif
static_assert(sizeof(TapOsdRegionRecord) == 16 && offsetof(TapOsdRegionRecord, width) == 4);
