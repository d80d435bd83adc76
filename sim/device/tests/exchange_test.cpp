// Reports through winport's device files and a virtual controller's socket.
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace devicetest;
using qrv150sim::controllerIdentity;
using qrv150sim::RecordingModel;
using qrv150sim::TempRoot;
using qrv150sim::VirtualDevice;

namespace
{
// Each test gets its own temporary root, a recording model and a plugged controller. Members are
// declared in this order so that device is built after the root and the model it refers to.
class Exchange : public ::testing::Test
{
protected:
    TempRoot root;
    RecordingModel model;
    // Given the model, the device passes it each output report and sends back the model's queued
    // replies.
    VirtualDevice device { root.path(), controllerIdentity (0), &model };

    void SetUp() override { ASSERT_TRUE (device.plug()); }
};

TEST_F (Exchange, OutputReportOf65BytesReachesTheModelAndItsReplyIsRead)
{
    const auto reply = report (0x40);
    // The reply is queued before any command is written, so the model has it ready when the first
    // output report arrives.
    model.queueReply (reply);
    HANDLE reader = openInterface (device.hidPath(), GENERIC_READ);
    ASSERT_NE (reader, INVALID_HANDLE_VALUE);
    // The writer is opened only after the reader has registered. An input report sent earlier
    // would reach no reading connection and be lost.
    ASSERT_TRUE (device.waitForReaders (1, 5s));
    HANDLE writer = openInterface (device.hidPath(), GENERIC_WRITE);
    ASSERT_NE (writer, INVALID_HANDLE_VALUE);

    const auto command = report (0x10);
    DWORD written = 0;
    // The 65 bytes are the report ID byte plus the 64-byte report. The next test shows that any
    // other length is refused.
    ASSERT_TRUE (WriteFile (writer, command.data(), 65, &written, nullptr));
    EXPECT_EQ (written, 65u);

    std::vector<uint8_t> buffer (65, 0xEE);
    DWORD read = 0;
    ASSERT_TRUE (ReadFile (reader, buffer.data(), 65, &read, nullptr));
    EXPECT_EQ (read, 65u);
    EXPECT_EQ (buffer, reply);
    // The model records the report independently of the reply reaching the reader, so the test
    // waits for the recording instead of checking at once.
    ASSERT_TRUE (model.waitForReports (1, 5s));
    EXPECT_EQ (model.reports().front(), command);

    CloseHandle (writer);
    CloseHandle (reader);
}

TEST_F (Exchange, WriteOfAnotherLengthThanTheOutputReportIsRefused)
{
    HANDLE writer = openInterface (device.hidPath(), GENERIC_WRITE);
    ASSERT_NE (writer, INVALID_HANDLE_VALUE);
    const auto shortReport = report (1, 64);
    // written starts at 7 so the test can show that a refused write sets it to zero.
    DWORD written = 7;
    EXPECT_FALSE (WriteFile (writer, shortReport.data(), 64, &written, nullptr));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_INVALID_USER_BUFFER));
    EXPECT_EQ (written, 0u);
    CloseHandle (writer);
}

TEST_F (Exchange, QueryOnlyHandleMakesNoConnectionAndCannotTransfer)
{
    HANDLE query = openInterface (device.hidPath(), 0);
    ASSERT_NE (query, INVALID_HANDLE_VALUE);
    // A query-only handle does not register as a reader, so no input report is ever routed to it.
    EXPECT_EQ (device.readerCount(), 0u);
    uint8_t buffer[65] = {};
    DWORD count = 0;
    EXPECT_FALSE (ReadFile (query, buffer, 65, &count, nullptr));
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_ACCESS_DENIED));
    EXPECT_FALSE (WriteFile (query, buffer, 65, &count, nullptr));
    CloseHandle (query);
}

TEST_F (Exchange, PathNamingNoDeviceIsNotFound)
{
    // A well-formed path that names no plugged device gives ERROR_FILE_NOT_FOUND, and so does the
    // path of a device after it is unplugged.
    EXPECT_EQ (openInterface ("\\\\?\\hid#vid_0000&pid_0000#0#{4d1e55b2-f16f-11cf-88cb-001111000030}", 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_FILE_NOT_FOUND));
    device.unplug();
    EXPECT_EQ (openInterface (device.hidPath(), GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ (GetLastError(), static_cast<DWORD> (ERROR_FILE_NOT_FOUND));
}

TEST_F (Exchange, PathMatchesWithoutRegardToLetterCase)
{
    std::string upper = device.hidPath();
    for (char& c : upper)
        c = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));
    HANDLE query = openInterface (upper, 0);
    EXPECT_NE (query, INVALID_HANDLE_VALUE);
    CloseHandle (query);
}

// Both handles with read access count as readers, and the write-only handle does not. That is why
// sendInputReport reports two deliveries and each reader gets the same report.
TEST_F (Exchange, EveryReadingConnectionGetsEachInputReport)
{
    HANDLE first = openInterface (device.hidPath(), GENERIC_READ);
    HANDLE second = openInterface (device.hidPath(), GENERIC_READ | GENERIC_WRITE);
    HANDLE writeOnly = openInterface (device.hidPath(), GENERIC_WRITE);
    ASSERT_TRUE (device.waitForReaders (2, 5s));
    EXPECT_EQ (device.sendInputReport (report (7)), 2u);
    for (HANDLE reader : { first, second })
    {
        std::vector<uint8_t> buffer (65);
        DWORD read = 0;
        EXPECT_TRUE (ReadFile (reader, buffer.data(), 65, &read, nullptr));
        EXPECT_EQ (buffer, report (7));
    }
    for (HANDLE h : { first, second, writeOnly })
        CloseHandle (h);
}
} // namespace
