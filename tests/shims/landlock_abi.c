// Preloaded by the confinement tests: the Landlock version query answers what
// TAPEMU_TEST_LANDLOCK_ABI says, as an older kernel would; every other system call goes through.
// The kernel still enforces the rights asked for.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>

long syscall(long number, ...) {
  va_list list;
  va_start(list, number);
  long args[6];
  for (int i = 0; i < 6; i++) args[i] = va_arg(list, long);
  va_end(list);
  const char* abi = getenv("TAPEMU_TEST_LANDLOCK_ABI");
  if (abi != NULL && number == SYS_landlock_create_ruleset && args[0] == 0 && args[1] == 0 &&
      args[2] == 1)
    return atol(abi);
  static long (*real)(long, ...);
  if (real == NULL) real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
  return real(number, args[0], args[1], args[2], args[3], args[4], args[5]);
}
