/*
 * Decodes an image file from the virtual file system with stb_image and repacks it as one 32-bit
 * ARGB value per pixel.
 */
#include "engine/image_file.hpp"

#include <stb_image.h>

#include <climits>
#include <string>

#include "engine/vfs.hpp"

bool load_image_argb(const char* virtual_path, std::vector<uint32_t>* pixels, int* w, int* h) {
    std::string bytes;
    if (!virtual_path || !vfs_read_whole(virtual_path, &bytes)) return false;
    // stb_image takes the length as an int, so larger files are refused.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return false;
    int width = 0, height = 0, channels = 0;
    // Asking for four channels makes stb_image expand any source to RGBA.
    stbi_uc* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!rgba) return false;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint32_t> out(count);
    for (size_t i = 0; i < count; i++) {
        const stbi_uc* p = rgba + i * 4;
        // Bytes R,G,B,A = 0x11,0x22,0x33,0x44 pack to 0x44112233.
        out[i] = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
    }
    stbi_image_free(rgba);
    *pixels = std::move(out);
    *w = width;
    *h = height;
    return true;
}
