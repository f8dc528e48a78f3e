/*
 * Replaces a key's value in the open text, or appends a new line when the search finds no complete
 * one. A replacement is built in a fresh block, while an append writes in place if there is room.
 * INIBuffer and BufferSize change together, and only once an allocation has succeeded.
 */
#include <cstring>

#include "ini/ini.h"

// A block of size bytes, zero-filled; null when memory runs out.
static char* NewBlock(uint32_t size) {
  char* block = static_cast<char*>(TAP_MemAlloc(size));
  if (block != nullptr) memset(block, 0, size);
  return block;
}

void INISetString(const char* key, const char* value) {
  if (key == nullptr || value == nullptr || INIBuffer == nullptr) return;
  char searchKey[80];
  uint32_t keyLength = INISearchKey(key, searchKey);
  char* start = nullptr;
  char* end = nullptr;
  INIFindStartEnd(searchKey, &start, &end, BufferSize);

  size_t textLength = strlen(INIBuffer);
  size_t valueLength = strlen(value);
  // The buffer grows by one step at most, to the next multiple of 1024.
  uint64_t grown = (uint64_t(BufferSize) / 1024 + 1) * 1024;

  if (start != nullptr && end != nullptr) {
    size_t head = size_t(start - INIBuffer);
    const char* tail = end + 1;  // the old line end and all behind it
    // end is the line's last character, not one past it: turning "a=1\r\n" into "a=25\r\n" gives 5
    // - 2 + 2 + 2 + 1 = 8, enough for the 7 bytes used.
    uint64_t needed = uint64_t(textLength) - uint64_t(end - start) + keyLength + valueLength + 1;
    uint64_t size = needed <= BufferSize ? BufferSize : grown;
    if (size < needed || size > UINT32_MAX) return;
    char* block = NewBlock(uint32_t(size));
    if (block == nullptr) return;
    memcpy(block, INIBuffer, head);
    memcpy(block + head, searchKey, keyLength);
    memcpy(block + head + keyLength, value, valueLength);
    strcpy(block + head + keyLength + valueLength, tail);
    // Freed only now, since tail still points into the old block.
    TAP_MemFree(INIBuffer);
    INIBuffer = block;
    BufferSize = uint32_t(size);
    return;
  }

  // The 3 covers CR, LF and the terminator, which the last memcpy takes from the literal.
  uint64_t needed = uint64_t(textLength) + keyLength + valueLength + 3;
  if (BufferSize < needed) {
    if (grown < needed || grown > UINT32_MAX) return;
    char* block = NewBlock(uint32_t(grown));
    if (block == nullptr) return;
    memcpy(block, INIBuffer, BufferSize);
    TAP_MemFree(INIBuffer);
    INIBuffer = block;
    BufferSize = uint32_t(grown);
  }
  // Computed after any growth, which moves INIBuffer.
  char* tail = INIBuffer + textLength;
  memcpy(tail, searchKey, keyLength);
  memcpy(tail + keyLength, value, valueLength);
  memcpy(tail + keyLength + valueLength, "\r\n", 3);
}
