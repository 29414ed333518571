// An interpreter set up as boot sets it up (runtime blob, native classes,
// runtime object, cvar listener, default tick), for tests of the script
// host and the native bridge without a window.
#pragma once

#include <gtest/gtest.h>
#include <mruby.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/host/script_host.hpp"

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs code at top level; returns the result's inspect text, or
    // "raised: " + the exception's inspect text.
    std::string eval(const std::string& code);

    // Ruby code and the inspect text its result must have.
    using EvalCase = std::pair<std::string, std::string>;
    // Evaluates each case's code in turn; a result that differs fails the
    // test, naming the code.
    void expect_cases(const std::vector<EvalCase>& cases);

    ScriptHost host;
};
