// Lumo::Geometry where the engine's log is part of the answer: the
// deprecated square warns there once. The rest of the script geometry is
// tested in Ruby (tests/script/test_geometry.rb).
#include <gtest/gtest.h>
#include <mruby.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include <string>
#include <utility>
#include <vector>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

using Case = std::pair<std::string, std::string>;

// The text begins with the prefix (an error text's head; its tail is the
// interpreter's own message).
#define EXPECT_PREFIX(text, prefix)                                       \
    do {                                                                  \
        std::string text_ = (text), prefix_ = (prefix);                   \
        EXPECT_EQ(text_.substr(0, prefix_.size()), prefix_) << text_;     \
    } while (0)

class GeometryTest : public ScriptTest {
protected:
    // The class and message of what the code raised, as plain text.
    std::string raised(const std::string& code) {
        std::string result = eval("$raised_text = begin\n" + code +
                                  "\nnil\nrescue => e\n\"#{e.class}: #{e.message}\"\nend; nil");
        if (result != "nil") return "eval failed: " + result;
        mrb_value text = mrb_gv_get(host.mrb, mrb_intern_lit(host.mrb, "$raised_text"));
        if (!mrb_string_p(text)) return "(nothing raised)";
        return std::string(RSTRING_PTR(text), RSTRING_LEN(text));
    }
};

TEST_F(GeometryTest, DeprecatedSquare) {
    ensure_logging();
    take_log();
    expect_cases({
        {"Lumo::Geometry.to_square(10, 100, 100)", "[95.0, 95.0, 10, 10]"},
        {"Lumo::Geometry.to_square(10, 100, 100, 0, 1)", "[100, 90, 10, 10]"},
        {"10.to_square(100, 100, 1)", "[90, 90, 10, 10]"},
    });
    EXPECT_EQ(log_lines_mentioning("Numeric#to_square and Geometry::to_square are deprecated"), 1);
    EXPECT_PREFIX(raised("Lumo::Geometry.to_square(nil, 1, 2)"),
              "NoMethodError: :to_square failed for size:  x: 1 y: 2 anchor_x: 0.5 anchor_y: 0.5.\n");
}

}  // namespace
