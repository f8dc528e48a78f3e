// Binds the TAP interface's function pointers to the host calls of this folder.
#include <dlfcn.h>

#include "host.h"

namespace emu {

void BindTapInterface(void* libtap) {
  // The TAP's pointers live in libtap.so; a unit test that links the TAP's code has its own
  // copy of them as well, found through the process's handle (a lookup through RTLD_DEFAULT
  // would keep libtap.so loaded for good).
  void* process = dlopen(nullptr, RTLD_LAZY);
  for (void* scope : {libtap, process}) {
    if (scope == nullptr) continue;
#define TAP_BIND(ret, name, params) \
  if (void* slot = dlsym(scope, #name)) *static_cast<ret(**) params>(slot) = &Host::name;
    TAP_FUNCTION_LIST(TAP_BIND)
#undef TAP_BIND
  }
  if (process != nullptr) dlclose(process);
}

const std::vector<std::string>& HostCallNames() {
  static const std::vector<std::string> names = {
#define TAP_NAME(ret, name, params) #name,
      TAP_FUNCTION_LIST(TAP_NAME)
#undef TAP_NAME
          "Appl_StartPlaybackMedia",
      "ApplHdd_SaveWorkFolder",
      "ApplHdd_RestoreWorkFolder",
      "ApplHdd_SetWorkFolder",
      "ApplHdd_SelectFolder",
      "Appl_ConvertToValidUTF8Str",
      "open",
      "write",
      "close",
  };
  return names;
}

}  // namespace emu
