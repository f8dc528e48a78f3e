#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "debug/debug.h"
#include "tap.h"

char puffer[1024];

void PrintNet(const char* text) {
  if (text == nullptr) return;
  for (int n = 0; n < 20; n++) {
    char name[16];
    TAP_SPrint(name, "/dev/pts/%d", n);
    int terminal = open(name, O_RDWR);
    if (terminal < 0) continue;
    // The terminating zero byte goes out too.
    write(terminal, text, strlen(text) + 1);
    close(terminal);
    return;
  }
}
