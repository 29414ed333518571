/*
 * Turns a failed image decode into a readable reason. A file that begins with the PNG signature
 * first has its chunk structure walked, because a truncated file is best described by its chunk
 * lengths rather than by the decoder's code. Only when that structure is whole, or the file is not
 * a PNG, is the decoder's code looked up in a fixed table. Codes missing from the table are quoted
 * as given.
 */
#include "engine/render/image_failure.hpp"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Big-endian, as PNG stores chunk lengths: the bytes 00 00 00 0D give 13.
uint32_t read_be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// A chunk name is four ASCII letters; anything else is shown as "?".
std::string chunk_name(const unsigned char* p) {
    std::string name;
    for (int i = 0; i < 4; i++) {
        const unsigned char c = p[i];
        name.push_back((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? static_cast<char>(c) : '?');
    }
    return name;
}

// Walks a PNG's chunks (length, name, data, checksum) to its IEND. Empty
// when the chunk structure is whole, else what is wrong with it.
std::string png_structure_problem(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    // The walk starts past the signature, which the caller has already matched.
    size_t at = kPngSignature.size();
    std::string last = "signature";
    while (true) {
        if (at == size) {
            return "the PNG file is cut short: it ends after its " + last +
                   ", before the IEND chunk that closes every PNG";
        }
        // A chunk header is 4 length bytes followed by 4 name bytes.
        if (size - at < 8) {
            return "the PNG file is cut short: it ends in the middle of a chunk header after its " + last;
        }
        const uint32_t length = read_be32(data + at);
        const std::string name = chunk_name(data + at + 4);
        // Only subtractions from size - at - 8, which is known to be at least 0, are used, so a
        // declared length near 2^32 cannot wrap. With 20 bytes left after the header and a length
        // of 17, 3 bytes remain, too few for the 4-byte checksum.
        if (length > size - at - 8 || size - at - 8 - length < 4) {
            return "the PNG file is cut short: it ends inside its " + name + " chunk, which declares " +
                   std::to_string(length) + " bytes of data";
        }
        // Bytes after the IEND chunk are not examined.
        if (name == "IEND") return std::string();
        last = name + " chunk";
        // The 12 bytes are the length, name and checksum fields around the data.
        at += 12 + static_cast<size_t>(length);
    }
}

struct ReasonText {
    const char* code;
    const char* words;
};

// The decoder's codes that a damaged file commonly produces.
constexpr ReasonText kReasons[] = {
    {"bad png sig", "the file does not start like a PNG"},
    {"unknown image type", "the file is not an image of a known kind (PNG, JPEG, BMP, TGA, GIF, PSD, PNM)"},
    {"zlib corrupt", "the compressed pixel data is damaged"},
    {"bad zlib header", "the compressed pixel data has a damaged header"},
    {"bad huffman code", "the compressed pixel data is damaged"},
    {"bad codelengths", "the compressed pixel data is damaged"},
    {"bad dist", "the compressed pixel data is damaged"},
    {"read past buffer", "the compressed pixel data is damaged"},
    {"not enough pixels", "the pixel data is shorter than the image's size needs"},
    {"no IDAT", "the PNG file has no pixel data (IDAT chunk)"},
    {"first not IHDR", "the PNG file does not start with its header (IHDR chunk)"},
    {"bad IHDR len", "the PNG file's header (IHDR chunk) is damaged"},
    {"0-pixel image", "the image declares no pixels"},
    {"too large", "the image declares a size too large to decode"},
    {"outofmem", "out of memory while decoding"},
    {"outofdata", "the file ends before its pixel data does"},
};

}  // namespace

std::string image_decode_failure_text(std::string_view bytes, const char* decoder_reason) {
    if (bytes.empty()) return "the file is empty";
    if (bytes.size() >= kPngSignature.size() && bytes.substr(0, kPngSignature.size()) == kPngSignature) {
        std::string problem = png_structure_problem(bytes);
        if (!problem.empty()) return problem;
    }
    // A null or empty code leaves nothing more specific to say, even for a PNG whose structure is
    // whole.
    if (!decoder_reason || !*decoder_reason) return "the image could not be decoded";
    for (const ReasonText& reason : kReasons) {
        if (std::strcmp(reason.code, decoder_reason) == 0) return reason.words;
    }
    return std::string("the image is damaged or of an unsupported kind (decoder: ") + decoder_reason + ")";
}
