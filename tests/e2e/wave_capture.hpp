// What OpenAL Soft's "wave" backend recorded: the mixed output as a 32-bit
// float stereo WAV, cut into the stretches where something was heard. The
// tests judge levels, balance and pitch per stretch, never exact timing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

struct WaveCapture {
    int rate = 0;
    std::vector<float> left, right;
    std::string error;  // why the file could not be read

    double seconds() const { return rate ? double(left.size()) / rate : 0; }
};

inline WaveCapture read_wave_capture(const std::string& bytes) {
    WaveCapture capture;
    auto u16 = [&](size_t at) { uint16_t v; memcpy(&v, bytes.data() + at, 2); return v; };
    auto u32 = [&](size_t at) { uint32_t v; memcpy(&v, bytes.data() + at, 4); return v; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        capture.error = "not a WAV file (" + std::to_string(bytes.size()) + " bytes)";
        return capture;
    }
    int channels = 0, bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        size_t length = u32(at + 4);
        if (id == "fmt ") {
            channels = u16(at + 10);
            capture.rate = static_cast<int>(u32(at + 12));
            bits = u16(at + 22);
        } else if (id == "data") {
            // The backend may not have written the final size when cut off.
            length = std::min(length, bytes.size() - at - 8);
            if (channels != 2 || bits != 32) {
                capture.error = "expected 2 channels of 32-bit float, got " + std::to_string(channels) + " of " +
                                std::to_string(bits);
                return capture;
            }
            const size_t frames = length / 8;
            capture.left.resize(frames);
            capture.right.resize(frames);
            for (size_t i = 0; i < frames; i++) {
                memcpy(&capture.left[i], bytes.data() + at + 8 + 8 * i, 4);
                memcpy(&capture.right[i], bytes.data() + at + 12 + 8 * i, 4);
            }
            return capture;
        }
        at += 8 + length + (length & 1);
    }
    capture.error = "no data chunk";
    return capture;
}

// A stretch where the output was audible.
struct HeardSegment {
    double start = 0, seconds = 0;
    float peak_left = 0, peak_right = 0;
    double frequency = 0;  // from zero crossings of the louder channel
    // Longest run of silence inside the stretch, in seconds.
    double longest_gap = 0;

    float peak() const { return std::max(peak_left, peak_right); }
};

inline std::ostream& operator<<(std::ostream& out, const HeardSegment& s) {
    return out << "{at " << s.start << " s, " << s.seconds << " s, peaks " << s.peak_left << "/" << s.peak_right
               << ", " << s.frequency << " Hz, gap " << s.longest_gap << " s}";
}

// Audible stretches: 10 ms windows whose peak passes the threshold, joined
// across gaps shorter than join_seconds, kept when longer than 50 ms.
inline std::vector<HeardSegment> heard_segments(const WaveCapture& c, float threshold = 0.02f,
                                                double join_seconds = 0.1) {
    const size_t window = static_cast<size_t>(c.rate / 100);
    std::vector<bool> loud;
    for (size_t i = 0; i + window <= c.left.size(); i += window) {
        float peak = 0;
        for (size_t j = i; j < i + window; j++) peak = std::max({peak, std::fabs(c.left[j]), std::fabs(c.right[j])});
        loud.push_back(peak > threshold);
    }
    const size_t join = static_cast<size_t>(join_seconds * 100);
    std::vector<HeardSegment> segments;
    size_t w = 0;
    while (w < loud.size()) {
        if (!loud[w]) {
            w++;
            continue;
        }
        size_t end = w, quiet = 0, longest_quiet = 0;
        for (size_t k = w; k < loud.size(); k++) {
            if (loud[k]) {
                end = k + 1;
                longest_quiet = std::max(longest_quiet, quiet);
                quiet = 0;
            } else if (++quiet > join) {
                break;
            }
        }
        HeardSegment s;
        s.start = double(w) / 100;
        s.seconds = double(end - w) / 100;
        s.longest_gap = double(longest_quiet) / 100;
        const size_t a = w * window, b = end * window;
        size_t crossings = 0;
        for (size_t j = a; j < b; j++) {
            s.peak_left = std::max(s.peak_left, std::fabs(c.left[j]));
            s.peak_right = std::max(s.peak_right, std::fabs(c.right[j]));
        }
        const std::vector<float>& louder = s.peak_left >= s.peak_right ? c.left : c.right;
        // Zero crossings away from the edges, where sounds start and stop.
        const size_t margin = window * 2;
        for (size_t j = a + margin + 1; j + margin < b; j++) {
            if ((louder[j - 1] < 0) != (louder[j] < 0)) crossings++;
        }
        const double measured = double(b - a - 2 * margin) / c.rate;
        s.frequency = measured > 0 ? crossings / 2.0 / measured : 0;
        if (s.seconds > 0.05) segments.push_back(s);
        w = end;
    }
    return segments;
}

inline std::string describe(const std::vector<HeardSegment>& segments) {
    std::ostringstream out;
    for (const HeardSegment& s : segments) out << s << "\n";
    return out.str();
}
