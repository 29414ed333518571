// The number helper whose answer includes the engine's log: the deprecated
// vector warns there once. The rest of what the script layer adds to
// numbers is tested in Ruby (tests/script/test_numeric_extensions.rb).
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

class NumericExtensions : public ScriptTest {};

TEST_F(NumericExtensions, DeprecatedVectorWarnsOnce) {
    ensure_logging();
    take_log();
    EXPECT_EQ(eval("0.vector(2)"), "[2.0, 0.0]");
    EXPECT_EQ(eval("0.vector"), "[1.0, 0.0]");
    int warnings = 0;
    for (const LoggedLine& line : take_log()) {
        if (line.message.rfind("* WARNGING: ~Numeric#vector~ is deprecated. Use ~Numeric#to_vector~.", 0) == 0) {
            warnings++;
        }
    }
    EXPECT_EQ(warnings, 1);
}

}  // namespace
