#pragma once

// One private X server (XvfbDisplay) for the whole test program that includes this,
// started as a GoogleTest environment before any framework code runs, and stopped after
// the last test. Tests that need windows skip themselves unless PrivateDisplay::started().

#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <memory>

class PrivateDisplay : public ::testing::Environment
{
public:
    void SetUp() override
    {
        display = std::make_unique<XvfbDisplay>();
        ignoreXProtocolErrors();
    }

    void TearDown() override { display.reset(); }

    static bool started() { return display != nullptr && display->started(); }

private:
    static inline std::unique_ptr<XvfbDisplay> display;
};

[[maybe_unused]] inline const auto* const privateDisplayEnvironment = ::testing::AddGlobalTestEnvironment (new PrivateDisplay());
