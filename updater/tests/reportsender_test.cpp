// The sending thread's life on its own, here and on Windows: it starts with the first
// payload, ends with close once the queue is empty, and a later payload starts a new
// one. Without a controller every write ends at once (HID_Write returns 0), so what a
// held write does is left to the device-link tests.

#include "ReportSender.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace
{
constexpr int noController = 0;

bool waitForThreads (int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (ReportSender::threadsAlive() != count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return ReportSender::threadsAlive() == count;
}
} // namespace

TEST (ReportSender, ThreadStartsWithAPayloadEndsWithCloseAndStartsAfresh)
{
    const int before = ReportSender::threadsAlive();
    const std::array<uint8_t, ReportSender::payloadSize> payload { 0xF0, 0x09 };

    ReportSender sender;
    sender.close (0);   // nothing started: nothing to end
    EXPECT_EQ (ReportSender::threadsAlive(), before);

    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < ReportSender::capacity; ++i)
            EXPECT_TRUE (sender.post (noController, payload.data()));
        EXPECT_EQ (ReportSender::threadsAlive(), before + 1);

        sender.close (1000);
        EXPECT_TRUE (waitForThreads (before)) << "round " << round;
    }
}

TEST (ReportSender, DestructionEndsTheThread)
{
    const int before = ReportSender::threadsAlive();
    const std::array<uint8_t, ReportSender::payloadSize> payload {};
    {
        ReportSender sender;
        EXPECT_TRUE (sender.post (noController, payload.data()));
        sender.discardQueued();
    }
    EXPECT_TRUE (waitForThreads (before));
}
