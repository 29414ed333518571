// Sound files the tests make themselves: WAV bytes written here in any of
// the sample formats, Ogg Vorbis and MP3 encoded from them with oggenc and
// lame (installed by scripts/setup), and damaged copies of each.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct WavTone {
    int channels = 1;
    int rate = 44100;
    int bits = 16;          // 8, 16, 24 or 32
    bool is_float = false;  // with bits 32
    double seconds = 0.5;
    double frequency = 1000;  // a sine in every channel
    double amplitude = 0.8;
    uint16_t format_tag = 0;  // 0: PCM or IEEE float as fits; else written as given
};

namespace sound_files_detail {

inline void put16(std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }
inline void put32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace sound_files_detail

inline std::string make_wav(const WavTone& tone) {
    using namespace sound_files_detail;
    const int bytes_per_sample = tone.bits / 8;
    const uint32_t frames = static_cast<uint32_t>(tone.seconds * tone.rate);
    std::string data;
    for (uint32_t i = 0; i < frames; i++) {
        const double value = tone.amplitude * std::sin(2 * M_PI * tone.frequency * i / tone.rate);
        for (int c = 0; c < tone.channels; c++) {
            if (tone.is_float) {
                float f = static_cast<float>(value);
                data.append(reinterpret_cast<const char*>(&f), 4);
            } else if (tone.bits == 8) {
                data.push_back(static_cast<char>(static_cast<uint8_t>(128 + std::lround(value * 127))));
            } else {
                const int64_t full = (int64_t{1} << (tone.bits - 1)) - 1;
                const int64_t sample = std::llround(value * static_cast<double>(full));
                for (int b = 0; b < bytes_per_sample; b++) data.push_back(static_cast<char>((sample >> (8 * b)) & 0xff));
            }
        }
    }
    const uint16_t tag = tone.format_tag ? tone.format_tag : (tone.is_float ? 3 : 1);
    std::string out = "RIFF";
    put32(out, static_cast<uint32_t>(36 + data.size()));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, tag);
    put16(out, static_cast<uint16_t>(tone.channels));
    put32(out, static_cast<uint32_t>(tone.rate));
    put32(out, static_cast<uint32_t>(tone.rate * tone.channels * bytes_per_sample));
    put16(out, static_cast<uint16_t>(tone.channels * bytes_per_sample));
    put16(out, static_cast<uint16_t>(tone.bits));
    out += "data";
    put32(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

// The WAV encoded by "oggenc" (kind "ogg") or "lame" (kind "mp3"); empty
// when the encoder could not be run.
inline std::string encode_sound(const std::string& wav, const std::string& kind) {
    namespace fs = std::filesystem;
    std::string dir_template = (fs::temp_directory_path() / "korvex-sound-XXXXXX").string();
    if (!mkdtemp(dir_template.data())) return std::string();
    const fs::path dir = dir_template;
    const fs::path in = dir / "in.wav";
    const fs::path out = dir / ("out." + kind);
    {
        std::ofstream file(in, std::ios::binary);
        file << wav;
    }
    const std::string command = kind == "ogg"
                                    ? "oggenc -Q -o '" + out.string() + "' '" + in.string() + "'"
                                    : "lame --quiet '" + in.string() + "' '" + out.string() + "'";
    std::string result;
    if (std::system(command.c_str()) == 0) result = sound_files_detail::read_all(out);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return result;
}

// A copy with n bytes from the middle on replaced by a pattern: the
// container still opens but the coded data is garbage.
inline std::string scrambled(std::string bytes, size_t from, size_t n) {
    for (size_t i = from; i < from + n && i < bytes.size(); i++) bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return bytes;
}
