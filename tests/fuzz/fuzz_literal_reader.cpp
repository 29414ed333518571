// libFuzzer target: any bytes as saved state text, through the literal
// reader. The sink checks that the events nest properly (every container
// closed, hashes with whole pairs, one value at the top) and a refusal
// names a reason and an offset inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/core/literal_reader.hpp"

namespace {

class Checker : public LiteralSink {
public:
    int top_values = 0;
    std::vector<std::pair<bool, size_t>> open;  // is a hash, values received

    void nil_value() override { value(); }
    void boolean(bool) override { value(); }
    void integer(int64_t) override { value(); }
    void real(double) override { value(); }
    void string(std::string_view) override { value(); }
    void symbol(std::string_view) override { value(); }
    void begin_array() override {
        value();
        open.push_back({false, 0});
    }
    void begin_hash() override {
        value();
        open.push_back({true, 0});
    }
    void end_array() override { close(false); }
    void end_hash() override { close(true); }

private:
    void value() {
        if (open.empty()) {
            top_values++;
        } else {
            open.back().second++;
        }
    }
    void close(bool hash) {
        if (open.empty() || open.back().first != hash) std::abort();
        if (hash && open.back().second % 2 != 0) std::abort();
        if (open.size() > static_cast<size_t>(kLiteralMaxDepth) + 1) std::abort();
        open.pop_back();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LiteralReader reader;
    Checker checker;
    LiteralError error;
    bool read = reader.read(std::string_view(reinterpret_cast<const char*>(data), size), &checker, &error);
    if (read && (checker.top_values != 1 || !checker.open.empty())) std::abort();
    if (!read && (error.reason.empty() || error.offset > size)) std::abort();
    return 0;
}
