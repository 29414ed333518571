/*
 * Decodes one UTF-8 code point. The lead byte gives the sequence length, the payload bits and the
 * smallest value that length may encode, and six bits are then folded in from each continuation
 * byte.
 */
#include "engine/render/utf8.hpp"

uint32_t utf8_next(const char** cursor, const char* end) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    const unsigned char* stop = reinterpret_cast<const unsigned char*>(end);
    if (p >= stop || *p == 0) return 0;

    unsigned char lead = *p;
    if (lead < 0x80) {
        *cursor += 1;
        return lead;
    }
    int length = 0;
    uint32_t value = 0;
    uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        // A continuation byte, or a lead byte UTF-8 never uses (C0, C1, F5-FF).
        *cursor += 1;
        return kUtf8Invalid;
    }
    int used = 1;
    for (; used < length; used++) {
        if (p + used >= stop || (p[used] & 0xC0) != 0x80) {
            *cursor += used;
            return kUtf8Invalid;
        }
        value = (value << 6) | (p[used] & 0x3F);
    }
    *cursor += length;
    // Example: E0 80 80 folds to 0, which is below the three-byte minimum of 0x800, so it is
    // rejected as overlong after all three bytes are consumed.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kUtf8Invalid;
    return value;
}
