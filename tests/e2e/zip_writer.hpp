// A minimal ZIP writer for tests: stored (uncompressed) entries, enough for
// the file system's ZIP reader to mount a package built by the test.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline uint32_t zip_crc32(std::string_view data) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

class ZipWriter {
public:
    // Paths use "/"; parent directories need no entries of their own.
    void add(std::string name, std::string data) { entries_.emplace_back(std::move(name), std::move(data)); }

    // The archive: local headers with data, central directory, end record.
    // Offsets are relative to the archive's first byte; a reader finds an
    // archive appended to another file from where the directory really is.
    std::string bytes() const {
        std::string out;
        std::string directory;
        for (const auto& [name, data] : entries_) {
            uint32_t offset = static_cast<uint32_t>(out.size());
            uint32_t crc = zip_crc32(data);
            uint32_t size = static_cast<uint32_t>(data.size());
            put32(out, 0x04034b50);
            put16(out, 10);  // version needed: stored data
            put16(out, 0);   // flags
            put16(out, 0);   // method: stored
            put16(out, kDosTime);
            put16(out, kDosDate);
            put32(out, crc);
            put32(out, size);
            put32(out, size);
            put16(out, static_cast<uint16_t>(name.size()));
            put16(out, 0);  // extra field length
            out += name;
            out += data;

            put32(directory, 0x02014b50);
            put16(directory, 20);  // made by
            put16(directory, 10);  // needed
            put16(directory, 0);
            put16(directory, 0);
            put16(directory, kDosTime);
            put16(directory, kDosDate);
            put32(directory, crc);
            put32(directory, size);
            put32(directory, size);
            put16(directory, static_cast<uint16_t>(name.size()));
            put16(directory, 0);  // extra
            put16(directory, 0);  // comment
            put16(directory, 0);  // disk
            put16(directory, 0);  // internal attributes
            put32(directory, 0);  // external attributes
            put32(directory, offset);
            directory += name;
        }
        uint32_t directory_offset = static_cast<uint32_t>(out.size());
        out += directory;
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, static_cast<uint16_t>(entries_.size()));
        put16(out, static_cast<uint16_t>(entries_.size()));
        put32(out, static_cast<uint32_t>(directory.size()));
        put32(out, directory_offset);
        put16(out, 0);  // comment length
        return out;
    }

private:
    // 2024-01-02 03:04:06 in MS-DOS form: every entry gets a real timestamp.
    static constexpr uint16_t kDosTime = (3 << 11) | (4 << 5) | (6 / 2);
    static constexpr uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 2;

    static void put16(std::string& s, uint16_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8));
    }
    static void put32(std::string& s, uint32_t v) {
        put16(s, static_cast<uint16_t>(v & 0xFFFF));
        put16(s, static_cast<uint16_t>(v >> 16));
    }

    std::vector<std::pair<std::string, std::string>> entries_;
};
