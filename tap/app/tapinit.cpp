// The TAP module header and the registration the firmware calls first.
#include <cstdint>

#include "app/Tobrin.h"
#include "tap.h"

#define TAP_EXPORT __attribute__((visibility("default")))
#define TAP_SECTION(name) __attribute__((section(name), aligned(4), used))

// Declared first so that the const objects get external linkage.
extern "C" {
extern TAP_EXPORT const char __tap_etc_str__[64];
extern TAP_EXPORT const char __tap_description__[128];
extern TAP_EXPORT const char __tap_author_name__[64];
extern TAP_EXPORT const char __tap_program_name__[64];
extern TAP_EXPORT const uint8_t __tap_ud__[4];
extern TAP_EXPORT const uint8_t __tap_Header__[32];
}

TAP_SECTION("._tap_etcinfo") const char __tap_etc_str__[64] = __DATE__;
TAP_SECTION("._tap_description") const char __tap_description__[128] = "Tobrin";
TAP_SECTION("._tap_author_name") const char __tap_author_name__[64] = "Tobrin developers";
TAP_SECTION("._tap_program_name") const char __tap_program_name__[64] = "Tobrin 1.2";
// "TB" and a serial: the id under which the firmware knows this module.
TAP_SECTION("._tap_id") const uint8_t __tap_ud__[4] = {0x01, 0x00, 'B', 'T'};
TAP_SECTION("._tap_header")
const uint8_t __tap_Header__[32] = {'T', 'F', 'A', 'P', 'M', 'I', 'P', 'S', 16, 0, 0, 0};

extern "C" TAP_EXPORT int __TAP_Init_(TapRegistration* registration) {
  registration->main = TAP_Main;
  registration->eventHandler = TAP_EventHandler;
  return 0;
}
