// libFuzzer target: any bytes as a frame of draw records, walked by the
// render thread's reader to its end or its first fault. The first byte
// chooses whether a valid header goes in front, so the records behind it
// are reached as often as the header checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/render/draw_commands.hpp"
#include "engine/render/frame_executor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> frame;
    if (data[0] & 1) {
        const int32_t header[2] = {0, kFrameFormatVersion};
        frame.resize(sizeof(header));
        std::memcpy(frame.data(), header, sizeof(header));
    }
    frame.insert(frame.end(), data + 1, data + size);
    DrawFrameReader reader(frame.data(), frame.size());
    DrawRecord record;
    bool rewound = false;
    // Every record takes at least one word, and one rewind (as a screenshot
    // frame does) reads a pass again: a reader that goes on longer than
    // that is going round in circles.
    for (size_t steps = 0; steps < frame.size() * 2 + 8; steps++) {
        DrawReadStatus status = reader.next(&record);
        if (status != DrawReadStatus::Record) {
            if (status == DrawReadStatus::Failed && !reader.error()) std::abort();
            return 0;
        }
        if (record.op == DrawOp::PassHeader && !rewound && (data[0] & 2)) {
            rewound = true;
            reader.rewind_to_pass(record);
        }
    }
    std::abort();  // the reader never reached the end
}
