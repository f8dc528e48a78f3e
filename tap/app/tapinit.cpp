// The TAP module header and the registration the firmware calls first.
#include "app/Tobrin.h"
#include "tap.h"
#include "tap_module.h"

// "TB" and a serial: the id under which the firmware knows this module.
TAP_MODULE_HEADER("Tobrin", "Tobrin developers", "Tobrin 1.2", 0x01, 0x00, 'B', 'T')

extern "C" TAP_EXPORT int __TAP_Init_(TapRegistration* registration) {
  registration->main = TAP_Main;
  registration->eventHandler = TAP_EventHandler;
  return 0;
}
