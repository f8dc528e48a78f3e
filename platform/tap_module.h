// The module header every TAP carries: six read-only objects, each alone in a section of its own,
// which platform/tap.ld places directly after .rodata in this order. Use once per TAP, at
// namespace scope:
//   TAP_MODULE_HEADER("Tobrin", "Tobrin developers", "Tobrin 1.2", 0x01, 0x00, 'B', 'T')
#pragma once

#include <cstdint>

#define TAP_EXPORT __attribute__((visibility("default")))
#define TAP_SECTION(name) __attribute__((section(name), aligned(4), used))

// Declared first, so that the const objects get external linkage. The build date is the
// compiler's date text; the id's four bytes are stored as given (little-endian on the receiver).
#define TAP_MODULE_HEADER(description, author, program, id0, id1, id2, id3)           \
  extern "C" {                                                                        \
  extern TAP_EXPORT const char __tap_etc_str__[64];                                   \
  extern TAP_EXPORT const char __tap_description__[128];                              \
  extern TAP_EXPORT const char __tap_author_name__[64];                               \
  extern TAP_EXPORT const char __tap_program_name__[64];                              \
  extern TAP_EXPORT const uint8_t __tap_ud__[4];                                      \
  extern TAP_EXPORT const uint8_t __tap_Header__[32];                                 \
  }                                                                                   \
  TAP_SECTION("._tap_etcinfo") const char __tap_etc_str__[64] = __DATE__;             \
  TAP_SECTION("._tap_description") const char __tap_description__[128] = description; \
  TAP_SECTION("._tap_author_name") const char __tap_author_name__[64] = author;       \
  TAP_SECTION("._tap_program_name") const char __tap_program_name__[64] = program;    \
  TAP_SECTION("._tap_id") const uint8_t __tap_ud__[4] = {id0, id1, id2, id3};         \
  TAP_SECTION("._tap_header")                                                         \
  const uint8_t __tap_Header__[32] = {'T', 'F', 'A', 'P', 'M', 'I', 'P', 'S', 16, 0, 0, 0};
