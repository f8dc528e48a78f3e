// Hello: a resident TAP to start one's own from. Its key shows a box on the screen and counts in
// "hello.txt" (in the TAP's folder, "/ProgramFiles") how often it was shown; the key again, or
// Exit, hides the box. Every other key goes on to the receiver.
#include <cstring>

#include "tap.h"
#include "tap_module.h"

TAP_MODULE_HEADER("Says hello on a key", "A plug-in developer", "Hello", 0x01, 0x00, 'L', 'H')

namespace {

constexpr uint32_t kHelloKey = 0x10020;  // the key this TAP takes for itself
constexpr uint32_t kExitKey = 0x10017;
constexpr uint32_t kBoxColour = 0xFF2050A0;

int region = -1;  // the box's OSD region while it is shown
uint32_t shown = 0;

void WriteCount() {
  char text[32];
  TAP_SPrint(text, "shown %u\n", unsigned(shown));
  if (!TAP_Hdd_Exist("hello.txt")) TAP_Hdd_Create("hello.txt", ATTR_NORMAL);
  TapFile* file = TAP_Hdd_Fopen("hello.txt");
  if (file == nullptr) return;
  TAP_Hdd_Fwrite(text, 1, strlen(text), file);
  TAP_Hdd_Fclose(file);
}

void Show() {
  region = TAP_Osd_Create(100, 100, 200, 40, 0, 2);
  TAP_Osd_Draw3dBoxFill(region, 0, 0, 200, 40, 0xFFFFFFFF, 0xFF000000, kBoxColour);
  TAP_Osd_Sync();
  shown++;
  WriteCount();
}

void Hide() {
  TAP_Osd_Delete(uint16_t(region));
  TAP_Osd_Sync();
  region = -1;
}

}  // namespace

// The module's three entry points, which the receiver finds by name: the firmware calls
// __TAP_Init_ first, then TAP_Main once, then TAP_EventHandler for every event.
extern "C" TAP_EXPORT int TAP_Main() { return 1; }  // 1: stay resident

// A key event carries its code in param1; the result is 0 for a key used, else param1, which passes
// the key on to the receiver.
extern "C" TAP_EXPORT uint32_t TAP_EventHandler(uint16_t event, uint32_t param1, uint32_t) {
  uint32_t key = param1;
  if (event != EVT_KEY) return param1;
  if (key == kHelloKey) {
    if (region < 0) {
      Show();
    } else {
      Hide();
    }
    return 0;
  }
  if (key == kExitKey && region >= 0) {
    Hide();
    return 0;
  }
  return key;
}

extern "C" TAP_EXPORT int __TAP_Init_(TapRegistration* registration) {
  registration->main = TAP_Main;
  registration->eventHandler = TAP_EventHandler;
  return 0;
}
