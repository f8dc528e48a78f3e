// Text encoding: broadcast-coded names (ETSI EN 300 468, Annex A) to UTF-8, and character
// positions in UTF-8 text.
//
// A text is a zero-terminated byte string. A first byte below 0x20 is a character-table selector
// and not part of the text: 0x01 to 0x0B select ISO/IEC 8859-5 to -15, 0x10 HH LL selects table
// LL, 0x15 marks the rest as UTF-8, 0x1F takes one byte more, any other keeps the table. Table
// numbers: 0 is ISO/IEC 6937 with diacritic pairs, 1 to 11 and 13 to 16 the part of ISO/IEC 8859,
// 12 and 17 to 255 ISO/IEC 6937 single bytes only.
//
// A character is a UTF-8 multi-byte sequence (110xxxxx plus one continuation byte, 1110xxxx plus
// two, 11110xxx plus three) or any other single byte. Nothing here checks a destination's size.
#pragma once

#include <cstdint>

// Code points of the bytes 0xA0 to 0xFF; 0 where the standard assigns nothing.
extern const uint16_t UTFLookupISO8859_1[96];
extern const uint16_t UTFLookupISO8859_2[96];
extern const uint16_t UTFLookupISO8859_3[96];
extern const uint16_t UTFLookupISO8859_4[96];
extern const uint16_t UTFLookupISO8859_5[96];
extern const uint16_t UTFLookupISO8859_6[96];
extern const uint16_t UTFLookupISO8859_7[96];
extern const uint16_t UTFLookupISO8859_8[96];
extern const uint16_t UTFLookupISO8859_9[96];
extern const uint16_t UTFLookupISO8859_10[96];
extern const uint16_t UTFLookupISO8859_11[96];
extern const uint16_t UTFLookupISO8859_13[96];
extern const uint16_t UTFLookupISO8859_14[96];
extern const uint16_t UTFLookupISO8859_15[96];
extern const uint16_t UTFLookupISO8859_16[96];
extern const uint16_t UTFLookupISO6937[96];

// An ISO/IEC 6937 accented letter: non-spacing diacritic byte, base letter, and the two UTF-8
// bytes of the precomposed letter (the accented letters of U+00C0 to U+00FF).
struct ISO6937DiacriticPair {
  uint8_t diacritic;
  uint8_t base;
  uint8_t utf8[2];
};
constexpr int ISO6937_DIACRITIC_PAIRS = 53;
extern const ISO6937DiacriticPair ISO6937DiacriticPairs[ISO6937_DIACRITIC_PAIRS];

// Converts text into dst as zero-terminated UTF-8, in table (used when no selector sets one).
// dst needs room for three bytes per byte of text plus the terminator. 1 when a byte went
// through a table or the diacritic pair handling; 0 for text copied through (ASCII and UTF-8
// only, selector 0x15) and for a null argument, which leaves dst untouched. An ISO/IEC 6937
// diacritic pair that names no letter is dropped and logged.
int32_t StrToUTF8(const char* text, char* dst, uint8_t table);

// Writes the UTF-8 form of cp to out (unless null, no terminator) and its byte count to length
// (unless null); returns the byte count, 1 to 4.
int32_t UTF32ToUTF8(uint32_t cp, char* out, uint8_t* length);

// 1 when a UTF-8 multi-byte sequence begins at p, else 0 (also for null); the character's length
// goes to length (unless null), 1 for a single byte and for null.
int isUTF8Char(const char* p, uint8_t* length);

// The address just past the selector of text: text itself when it has none, its terminator when
// the text ends inside the selector, null for null.
const char* SkipCharTableBytes(const char* text);

// 1 when the firmware keeps its names in UTF-8. Asks the firmware once; the answer holds for the
// life of the TAP.
int isUTFToppy(void);

// Characters after the selector; 0 for null.
int32_t strlenUC(const char* text);

// Address of character n (from 0) after the selector: the first character for n <= 0, the
// terminator when the text has n characters or fewer, null for null.
const char* GetUCPos(const char* text, int32_t n);

// Code point of the character at p, its length in bytes to length (unless null). A single byte
// stands for the code point of its own value; 0 for null.
uint32_t UTF8ToUTF32(const char* p, uint8_t* length);

// Removes count characters from character position pos on (pos < 0 counts as 0).
void DeleteAt(char* text, int32_t pos, int32_t count);

// Inserts ins before character position pos (pos < 0 counts as 0; past the end: appended). The
// buffer needs room for strlen(ins) more bytes.
void InsertAt(char* text, int32_t pos, const char* ins);
