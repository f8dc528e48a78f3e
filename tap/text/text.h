// Broadcast-coded text: character-table selectors at the start of a name.
#pragma once

// The address just past a leading character-table selector (bytes below 0x20): the text itself
// when it has none, its terminator when it ends inside the selector, null for a null text.
const char* SkipCharTableBytes(const char* text);
