// Binds the TAP interface's function pointers to the host calls of this folder.
#include <dlfcn.h>

#include "host.h"

namespace emu {

void BindTapInterface(void* libtap) {
  // The TAP's pointers live in libtap.so; a unit test that links the TAP's code has its own
  // copy of them as well.
  for (void* scope : {libtap, RTLD_DEFAULT}) {
#define TAP_BIND(ret, name, params) \
  if (void* slot = dlsym(scope, #name)) *static_cast<ret(**) params>(slot) = &Host::name;
    TAP_FUNCTION_LIST(TAP_BIND)
#undef TAP_BIND
  }
}

}  // namespace emu
