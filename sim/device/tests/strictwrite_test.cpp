// Strict mode (WINPORT_STRICT=1): a HID output write completes, as on Windows, only once
// the device has taken the report, without a time limit; a device that stops taking
// reports holds the write until it takes them again or goes away.
#include "DeviceTestSupport.h"
#include "../../../winport/tests/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <future>

using namespace devicetest;
using qrv150sim::controllerIdentity;
using qrv150sim::RecordingModel;
using qrv150sim::TempRoot;
using qrv150sim::VirtualDevice;

namespace
{
// Result of the background WriteFile and, when it failed, the error read on that same thread.
struct WriteOutcome
{
    BOOL written;
    DWORD error;
};

class StrictWrite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (device.plug());
        writer = openInterface (device.hidPath(), GENERIC_WRITE);
        ASSERT_NE (writer, INVALID_HANDLE_VALUE);
        ASSERT_TRUE (waitForWriter());
    }

    void TearDown() override { CloseHandle (writer); }

    // Polls every 1 ms for up to 5 s until the device counts a writer; true only when it counts
    // exactly one.
    bool waitForWriter()
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (device.writerCount() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (1ms);
        return device.writerCount() == 1;
    }

    // The write runs on its own thread because in strict mode WriteFile blocks until the device
    // takes the report, leaving the test thread free to change that or unplug.
    std::future<WriteOutcome> writeInTheBackground()
    {
        return std::async (std::launch::async, [this] {
            const auto bytes = report (0x21);
            DWORD written = 0;
            const BOOL ok = WriteFile (writer, bytes.data(), 65, &written, nullptr);
            return WriteOutcome { ok, ok ? 0 : GetLastError() };
        });
    }

    // Members are built in declaration order: the strict setting is in place before the device and
    // writer exist and is undone last, and the model outlives the device that holds its address.
    ScopedEnvironment strict { "WINPORT_STRICT", "1" };
    TempRoot root;
    RecordingModel model;
    VirtualDevice device { root.path(), controllerIdentity (0), &model };
    HANDLE writer = INVALID_HANDLE_VALUE;
};

TEST_F (StrictWrite, HeldWhileTheDeviceTakesNoReportsCompletesOnceItTakesThem)
{
    // The write may start before or after taking resumes; either way it must complete and the
    // model must record one report within 5 s.
    device.setTakingReports (false);
    auto outcome = writeInTheBackground();
    device.setTakingReports (true);
    EXPECT_TRUE (outcome.get().written);
    EXPECT_TRUE (model.waitForReports (1, 5s));
}

TEST_F (StrictWrite, ThatTheDeviceNeverTakesFailsWhenTheDeviceIsUnplugged)
{
    device.setTakingReports (false);
    auto outcome = writeInTheBackground();
    // Unplugging while the write is held must fail it with ERROR_DEVICE_NOT_CONNECTED, and no
    // report may reach the model.
    device.unplug();
    const WriteOutcome result = outcome.get();
    EXPECT_FALSE (result.written);
    EXPECT_EQ (result.error, static_cast<DWORD> (ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ (model.reportCount(), 0u);
}
} // namespace
