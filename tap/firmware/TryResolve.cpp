#include <dlfcn.h>

#include "firmware/firmware.h"

void* TryResolve(const char* name) {
  void* process = dlopen(nullptr, RTLD_LAZY | RTLD_GLOBAL);
  if (process == nullptr) return nullptr;
  dlerror();  // only an error of this lookup counts
  void* address = dlsym(process, name);
  if (dlerror() != nullptr) address = nullptr;
  dlclose(process);
  return address;
}
