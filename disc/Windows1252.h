#pragma once
// Windows-1252, the 8-bit text of the program's files and of older cue sheets.

#include <cstdint>

namespace disc {

// The character a byte stands for; the five unassigned bytes keep their C1 code points.
char16_t depuisWindows1252(uint8_t octet);
// The byte of a character, or -1 when Windows-1252 has none.
int versWindows1252(char16_t caractere);

} // namespace disc
