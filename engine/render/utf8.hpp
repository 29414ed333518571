// Decoding label text: UTF-8 bytes to code points, one at a time.
#pragma once

#include <cstdint>

// What a malformed sequence decodes to: no font maps it, so drawing shows
// the font's missing-glyph shape and measuring counts no advance.
constexpr uint32_t kUtf8Invalid = 0xFFFFFFFFu;

// Decodes the code point at *cursor and moves *cursor past the bytes it
// used. Returns 0 at the end of the text (cursor == end, or a NUL byte),
// leaving *cursor where it is. A byte that cannot start a code point, a
// truncated or overlong sequence, a surrogate or a value above U+10FFFF
// gives kUtf8Invalid; decoding goes on after the bytes consumed (a lone bad
// byte is consumed alone, a truncated sequence up to the byte that broke it).
uint32_t utf8_next(const char** cursor, const char* end);
