/*
 * Decodes image files through stb_image into 0xAARRGGBB pixels under a fixed byte budget, and
 * words any refusal. load_image_argb first reads only the header through SDL stream callbacks, so
 * a file declaring a huge size is refused before its bytes are read. It then reads the whole file
 * and passes it to decode_image_argb, which checks the declared size again from memory before
 * decoding. image_file_refusal explains a file whose header could not be read.
 */
#include "engine/render/image_file.hpp"

#include <SDL.h>
#include <stb_image.h>

#include <climits>
#include <new>

#include "engine/render/image_failure.hpp"
#include "engine/files/vfs.hpp"

bool image_size_within_budget(int64_t w, int64_t h) {
    // Dividing instead of multiplying keeps w * h from overflowing. For w = 16384 the limit on h
    // is 2^30 / 4 / 16384 = 16384, so 16384 x 16384 passes and 16384 x 16385 does not.
    return w > 0 && h > 0 && w <= kImageByteBudget / 4 && h <= kImageByteBudget / 4 / w;
}

namespace {

// stb_image reading an image's header straight from a virtual file.
struct HeaderReader {
    SDL_RWops* stream;
    // Set once a read comes up short or a seek fails, so header_eof reports the end from then on.
    bool at_end;
};

int header_read(void* user, char* data, int size) {
    auto* reader = static_cast<HeaderReader*>(user);
    if (size <= 0) return 0;
    size_t got = SDL_RWread(reader->stream, data, 1, static_cast<size_t>(size));
    if (got < static_cast<size_t>(size)) reader->at_end = true;
    return static_cast<int>(got);
}

void header_skip(void* user, int n) {
    auto* reader = static_cast<HeaderReader*>(user);
    if (SDL_RWseek(reader->stream, n, RW_SEEK_CUR) < 0) reader->at_end = true;
}

int header_eof(void* user) {
    auto* reader = static_cast<HeaderReader*>(user);
    if (reader->at_end) return 1;
    Sint64 size = SDL_RWsize(reader->stream);
    // A stream of unknown size (SDL_RWsize below 0) is never reported at its end until a read
    // comes up short.
    return size >= 0 && SDL_RWtell(reader->stream) >= size;
}

}  // namespace

std::string image_too_large_text(const char* virtual_path, int w, int h) {
    char text[512];
    SDL_snprintf(text, sizeof(text), "can't read '%s': it declares %d x %d pixels, more than the %lld bytes an image may take",
                 virtual_path ? virtual_path : "(null)", w, h, static_cast<long long>(kImageByteBudget));
    return text;
}

bool image_file_header_size(const char* virtual_path, int* w, int* h) {
    if (!virtual_path) return false;
    SDL_RWops* stream = vfs_open_rwops(virtual_path);
    if (!stream) return false;
    HeaderReader reader{stream, false};
    stbi_io_callbacks callbacks{header_read, header_skip, header_eof};
    int width = 0, height = 0, channels = 0;
    bool ok = stbi_info_from_callbacks(&callbacks, &reader, &width, &height, &channels) != 0;
    SDL_RWclose(stream);
    // A zero or negative size counts as no readable image, and the outputs stay untouched.
    if (!ok || width <= 0 || height <= 0) return false;
    *w = width;
    *h = height;
    return true;
}

std::string image_file_refusal(const char* virtual_path) {
    std::string bytes;
    std::string refusal;
    if (!vfs_read_whole(virtual_path, &bytes, &refusal)) return refusal;
    int w = 0, h = 0, channels = 0;
    const char* reason = nullptr;
    // A file longer than INT_MAX skips the header check and gets no decoder reason; so does one
    // whose header reads. Either way the text falls to the structural or generic reason.
    if (bytes.size() <= static_cast<size_t>(INT_MAX) &&
        !stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                               &channels)) {
        reason = stbi_failure_reason();
    }
    return std::string("can't read '") + (virtual_path ? virtual_path : "(null)") + "': " +
           image_decode_failure_text(bytes, reason);
}

bool decode_image_argb(std::string_view bytes, const char* name, std::vector<uint32_t>* pixels, int* w, int* h,
                       std::string* refusal) {
    // Empty input, or input longer than INT_MAX, fails without setting *refusal.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return false;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int declared_w = 0, declared_h = 0, declared_channels = 0;
    // A header stb_image cannot read also fails without setting *refusal.
    if (!stbi_info_from_memory(data, length, &declared_w, &declared_h, &declared_channels)) return false;
    if (!image_size_within_budget(declared_w, declared_h)) {
        if (refusal) *refusal = image_too_large_text(name, declared_w, declared_h);
        return false;
    }
    int width = 0, height = 0, channels = 0;
    // Requesting 4 channels makes stb_image expand every format to RGBA, so the loop below can
    // take 4 bytes per pixel whatever channels reports.
    stbi_uc* rgba = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!rgba) {
        if (refusal) {
            *refusal = std::string("can't read '") + (name ? name : "(null)") + "': " +
                       image_decode_failure_text(bytes, stbi_failure_reason());
        }
        return false;
    }
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint32_t> out;
    // The stb buffer is freed on this path as well, or it would stay allocated after resize
    // throws.
    try {
        out.resize(count);
    } catch (const std::bad_alloc&) {
        stbi_image_free(rgba);
        if (refusal) *refusal = vfs_out_of_memory_text(name, static_cast<int64_t>(count) * 4);
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        const stbi_uc* p = rgba + i * 4;
        // Reorders stb's R, G, B, A bytes: 10 20 30 FF becomes 0xFF102030.
        out[i] = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
    }
    stbi_image_free(rgba);
    *pixels = std::move(out);
    *w = width;
    *h = height;
    return true;
}

bool load_image_argb(const char* virtual_path, std::vector<uint32_t>* pixels, int* w, int* h, std::string* refusal) {
    int declared_w = 0, declared_h = 0;
    if (!image_file_header_size(virtual_path, &declared_w, &declared_h)) return false;
    if (!image_size_within_budget(declared_w, declared_h)) {
        if (refusal) *refusal = image_too_large_text(virtual_path, declared_w, declared_h);
        return false;
    }
    std::string bytes;
    // The file is opened again here, separately from the header check.
    if (!vfs_read_whole(virtual_path, &bytes, refusal)) return false;
    return decode_image_argb(bytes, virtual_path, pixels, w, h, refusal);
}
