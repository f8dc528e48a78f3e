#include <cstring>

#include "hdd/hdd.h"

int HDD_GetAbsolutePathByTypeFile(const TapFileRecord* file, char* dest) {
  if (dest != nullptr) dest[0] = '\0';
  if (file == nullptr || dest == nullptr) return 0;
  const TapFileEntry* entry = file->entry;
  if (entry == nullptr || entry->path == nullptr) return 0;
  size_t length = strlen(entry->path);
  if (length >= ABSPATH_MAX) return 0;
  memcpy(dest, entry->path, length + 1);
  return 1;
}
