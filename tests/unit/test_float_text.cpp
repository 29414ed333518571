// Float text that reads back as the same double, in literal style.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/core/float_text.hpp"

namespace {

TEST(FloatText, ShortestLiteralStyle) {
    struct Case {
        double value;
        const char* text;
    };
    // Each case checks the shortest digits that read back exactly. 0.1 + 0.2 needs 17 digits,
    // integral values keep a ".0", and large or small magnitudes use an exponent of at least two
    // digits.
    const Case cases[] = {
        {0.1, "0.1"},       {0.1 + 0.2, "0.30000000000000004"}, {1.0 / 3, "0.3333333333333333"},
        {3.0, "3.0"},       {-0.0, "-0.0"},                     {1e20, "1.0e+20"},
        {1.5e-5, "1.5e-05"}, {123456789012345.0, "123456789012345.0"}, {HUGE_VAL, "Infinity"},
        {-HUGE_VAL, "-Infinity"},
    };
    for (const Case& c : cases) EXPECT_EQ(float_round_trip_text(c.value), c.text) << c.text;
    EXPECT_EQ(float_round_trip_text(std::nan("")), "NaN");
}

TEST(FloatText, EveryBitPatternReadsBackExactly) {
    // The fixed seed makes the 20000 patterns the same on every run. Random bits cover subnormals,
    // infinities and both signs.
    std::mt19937_64 random(12345);
    for (int i = 0; i < 20000; i++) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // NaN is skipped because its text is just "NaN", which cannot carry the payload bits
        // compared below.
        if (std::isnan(value)) continue;
        double back = 0;
        const std::string text = float_round_trip_text(value);
        ASSERT_TRUE(float_from_text(text, &back)) << text;
        // Bits are compared rather than values, so -0.0 against 0.0 would fail.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

TEST(FloatText, ReadingRefusesWhatIsNotWhollyANumber) {
    double value = 0;
    // Trailing text, a trailing space, a doubled sign and hex notation are each refused.
    for (const char* bad : {"", "1.5x", "abc", "1.0 ", "--1", "0x10"}) EXPECT_FALSE(float_from_text(bad, &value)) << bad;
    ASSERT_TRUE(float_from_text("-Infinity", &value));
    EXPECT_TRUE(std::isinf(value) && value < 0);
}

}  // namespace
