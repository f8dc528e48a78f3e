// "/tapapi/TMS/libtap.so": the function pointer objects of the TAP interface, null until the host
// fills them in.
#include "tap.h"

extern "C" {
#define TAP_DEFINE_POINTER(ret, name, params) ret(*name) params = nullptr;
TAP_FUNCTION_LIST(TAP_DEFINE_POINTER)
#undef TAP_DEFINE_POINTER
}
