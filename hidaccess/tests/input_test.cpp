// Input reports: which are announced, with what lParam, and what HID_Input and
// HID_GetLastCommand return.
#include "LibraryFixture.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace hidtest;
using namespace std::chrono;

class InputTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        addController (0);
        start();
        ASSERT_TRUE (waitForReader (0, deviceOf (0)));
    }

    // Sends the payloads, then a marker report that is always announced; returns the
    // messages posted before the marker's.
    std::vector<Posted> messagesFor (std::initializer_list<Payload> payloads)
    {
        for (const Payload& payload : payloads)
        {
            send (payload);
            EXPECT_TRUE (waitForPayload (0, payload));
        }
        // A command report whose byte 3 tells its message from every other.
        ++markers;
        const Payload marker = payloadOf ({ 0x18, 0xFE, 0, (uint8_t) (0x80 + markers) });
        const Posted markerMessage { inputMessage, 0, (LPARAM) (0x80 + markers) };
        send (marker);
        EXPECT_TRUE (client.pumpUntil ([&] { return ! client.messages.empty() && client.messages.back() == markerMessage; }));
        std::vector<Posted> posted = client.take();
        posted.pop_back();
        return posted;
    }

    void send (const Payload& payload) { deviceOf (0).sendInputReport (reportOf (payload)); }

    uint8_t markers = 0;
};

struct Classification
{
    uint8_t firstByte;
    bool announced;
};

class ClassificationTest : public InputTest, public ::testing::WithParamInterface<Classification>
{
};

TEST_P (ClassificationTest, AnnouncesByFirstPayloadByte)
{
    const Classification row = GetParam();
    const Payload payload = payloadOf ({ row.firstByte, 0x11, 0x22, 0x33, 0x44 });
    const std::vector<Posted> expected = row.announced ? std::vector<Posted> { { inputMessage, 0, 0 } } : std::vector<Posted> {};
    EXPECT_EQ (messagesFor ({ payload }), expected);
    int length = 0;
    EXPECT_EQ (inputOf (0, &length)[1], 0xFE);
    EXPECT_EQ (length, 64);
}

INSTANTIATE_TEST_SUITE_P (FirstBytes, ClassificationTest,
                          ::testing::Values (Classification { 0x00, false }, Classification { 0x05, false },
                                             Classification { 0x0F, false }, Classification { 0x10, true },
                                             Classification { 0x12, true }, Classification { 0x17, true },
                                             Classification { 0x19, true }, Classification { 0x1A, false },
                                             Classification { 0x20, false }, Classification { 0xEF, false },
                                             Classification { 0xF0, true }, Classification { 0xFF, true }));

TEST_F (InputTest, CommandReportCarriesByteThreeAndBecomesTheLastCommand)
{
    Payload command = payloadOf ({ 0x18, 0x01, 0x02, 0x2A });
    command[63] = 0x77;
    send (command);
    ASSERT_TRUE (client.pumpUntil ([&] { return ! client.messages.empty(); }));
    EXPECT_EQ (client.take(), (std::vector<Posted> { { inputMessage, 0, 0x2A } }));
    Payload last {};
    int length = 0;
    HID_GetLastCommand (last.data(), &length);
    EXPECT_EQ (length, 64);
    EXPECT_EQ (last, command);
}

TEST_F (InputTest, OnlyCommandReportsBecomeTheLastCommand)
{
    const Payload command = payloadOf ({ 0x18, 0x01, 0x02, 0x03 });
    send (command);
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (inputMessage) == 1; }));
    // Announced reports of the other classes leave it as it was.
    send (payloadOf ({ 0xF0, 0x01, 0x02, 0x03 }));
    send (payloadOf ({ 0x19, 0x01, 0x02, 0x03 }));
    send (payloadOf ({ 0x12, 0x01, 0x02, 0x03 }));
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (inputMessage) == 4; }));
    Payload last {};
    int length = 0;
    HID_GetLastCommand (last.data(), &length);
    EXPECT_EQ (last, command);
}

TEST_F (InputTest, StatusReportIsAnnouncedOnlyWhenItChanged)
{
    const Payload status = payloadOf ({ 0x12, 0x01 });
    Payload changed = status;
    changed[63] = 0x01;
    // The second is identical to the one before it; the third differs in its last byte.
    EXPECT_EQ (messagesFor ({ status, status, changed }), (std::vector<Posted> { { inputMessage, 0, 0 }, { inputMessage, 0, 0 } }));
}

TEST_F (InputTest, FirstStatusReportIsAnnouncedEvenWhenAllZeroAfterItsKind)
{
    EXPECT_EQ (messagesFor ({ payloadOf ({ 0x10 }) }), (std::vector<Posted> { { inputMessage, 0, 0 } }));
}

TEST_F (InputTest, LastCommandNeedsAClientWindow)
{
    const Payload first = payloadOf ({ 0x18, 0, 0, 0x01 });
    ASSERT_EQ (messagesFor ({ first }).size(), 1u);
    Payload before {};
    int length = 0;
    HID_GetLastCommand (before.data(), &length);

    HID_SetCallback (nullptr, 0, 0, 0);
    const Payload second = payloadOf ({ 0x18, 0, 0, 0x2A });
    send (second);
    ASSERT_TRUE (waitForPayload (0, second));
    Payload last {};
    HID_GetLastCommand (last.data(), &length);
    EXPECT_EQ (last, before);
    client.pumpFor (milliseconds (50));
    EXPECT_TRUE (client.messages.empty());
}

TEST_F (InputTest, InputWithoutReaderGivesNothing)
{
    for (int hidNo : { -1, 1, 127, 128 })
    {
        int length = -1;
        Payload buffer {};
        HID_Input (hidNo, buffer.data(), &length);
        EXPECT_EQ (length, 0) << hidNo;
    }
}

TEST_F (InputTest, InputAlwaysGivesTheNewestWholePayload)
{
    for (uint8_t n = 1; n <= 20; ++n)
    {
        Payload payload;
        payload.fill (n);
        payload[0] = 0x05;
        send (payload);
        ASSERT_TRUE (waitForPayload (0, payload)) << int (n);
    }
}

// The controller sends a report shorter than its input report: the payload is that
// report with zeros after it, nothing left of the longer report before it.
TEST_F (InputTest, ShortReportGivesItsPayloadWithZerosAfterIt)
{
    Payload full;
    full.fill (0x77);
    full[0] = 0x05;
    send (full);
    ASSERT_TRUE (waitForPayload (0, full));

    const Payload shortPayload = payloadOf ({ 0x05, 0x01, 0x02, 0x03 });
    const qrv150sim::Report report = reportOf (shortPayload);
    deviceOf (0).sendInputReport (report.data(), 5);
    EXPECT_TRUE (waitForPayload (0, shortPayload));
    EXPECT_EQ (inputOf (0), shortPayload);
}

// A read that ends because the controller went away is not a report: the last one is
// not announced again.
TEST_F (InputTest, UnplugDoesNotAnnounceTheLastReportAgain)
{
    const Payload reply = payloadOf ({ 0xF0, 0x80 });
    send (reply);
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (inputMessage) == 1; }));
    deviceOf (0).unplug();
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (removalMessage) == 1; }));
    client.pumpFor (milliseconds (100));
    EXPECT_EQ (client.take(), (std::vector<Posted> { { inputMessage, 0, 0 }, { removalMessage, 0, 0 } }));
}

// A report longer than the interface's input reports fails its read (not a device that
// went away) and ends the reader; the rescan that the end asks for replaces it, quietly.
TEST_F (InputTest, ReaderEndedByAFailedReadIsReplaced)
{
    const size_t opened = deviceOf (0).readersOpened();
    deviceOf (0).sendInputReport (qrv150sim::Report (100, 0x19));
    ASSERT_TRUE (client.pumpUntil ([&] { return deviceOf (0).readersOpened() > opened; }));
    EXPECT_TRUE (waitForReader (0, deviceOf (0)));
    EXPECT_EQ (HID_GetDeviceType (0), 38);
    EXPECT_EQ (client.countOf (arrivalMessage) + client.countOf (removalMessage), 0u);
}

// A controller that went away and came back, each seen by a rescan: its new reader has
// received nothing yet, and its empty store is no payload.
TEST_F (InputTest, ControllerThatCameBackGivesNoPayloadBeforeItsFirstReport)
{
    const Payload reply = payloadOf ({ 0xF0, 0x80, 0x5A });
    send (reply);
    ASSERT_TRUE (waitForPayload (0, reply));

    deviceOf (0).unplug();
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (removalMessage) == 1; }));
    ASSERT_TRUE (deviceOf (0).plug());
    ASSERT_TRUE (client.pumpUntil ([&] { return client.countOf (arrivalMessage) == 1; }));

    int length = -1;
    inputOf (0, &length);
    EXPECT_EQ (length, 0);
}

// How a reader's reads end before the rescan that replaces it.
enum class ReadsEnd
{
    failedRead,        // a report longer than the interface's: the device stays
    unplugAndPlugBack  // plugged back before any change message is handled
};

class ReaderReplacement : public LibraryTest, public ::testing::WithParamInterface<ReadsEnd>
{
protected:
    void SetUp() override
    {
        addController (0);
        start();
    }

    // Ends the reader's reads, then rescans without dispatching any message until the
    // replacement has opened the controller: as a change message that rescans does,
    // handled before the input messages already posted.
    void replaceReaderBeforeAnyMessage()
    {
        qrv150sim::VirtualDevice& device = deviceOf (0);
        const size_t opened = device.readersOpened();
        if (GetParam() == ReadsEnd::failedRead)
            device.sendInputReport (qrv150sim::Report (100, 0x19));
        else
        {
            device.unplug();
            ASSERT_TRUE (device.plug());
        }
        std::vector<int> hidNos (128);
        const auto deadline = steady_clock::now() + seconds (10);
        while (device.readersOpened() == opened && steady_clock::now() < deadline)
        {
            HID_EnumHIDno (hidNos.data());
            std::this_thread::sleep_for (milliseconds (5));
        }
        ASSERT_GT (device.readersOpened(), opened) << "no replacement";
    }
};

// HID_Input after a replacement gives what the controller last sent, or nothing when it
// sent nothing yet; never the replacement's empty store.
TEST_P (ReaderReplacement, HandsOutOnlyWhatTheControllerSent)
{
    int length = -1;
    inputOf (0, &length);
    EXPECT_EQ (length, 0) << "a reader that has received nothing";
    replaceReaderBeforeAnyMessage();
    inputOf (0, &length);
    EXPECT_EQ (length, 0) << "the replacement of a reader that had received nothing";

    ASSERT_TRUE (waitForReader (0, deviceOf (0)));
    const Payload reply = payloadOf ({ 0xF0, 0x80, 0x5A });
    deviceOf (0).sendInputReport (reportOf (reply));
    ASSERT_TRUE (waitForPayload (0, reply));
    replaceReaderBeforeAnyMessage();
    EXPECT_EQ (inputOf (0, &length), reply);
    EXPECT_EQ (length, 64);

    // The replacement reads on; to the client nothing came or went.
    EXPECT_TRUE (waitForReader (0, deviceOf (0)));
    EXPECT_EQ (client.countOf (arrivalMessage) + client.countOf (removalMessage), 0u);
}

INSTANTIATE_TEST_SUITE_P (Ends, ReaderReplacement, ::testing::Values (ReadsEnd::failedRead, ReadsEnd::unplugAndPlugBack),
                          [] (const auto& info) { return info.param == ReadsEnd::failedRead ? "failedRead" : "unplugAndPlugBack"; });

// While reports stream in, every HID_Input gives one report's payload, never a mix.
TEST_F (InputTest, InputNeverMixesTwoReports)
{
    const auto uniform = [] (uint8_t value) {
        Payload payload;
        payload.fill (value);
        payload[0] = 0x05;  // never announced
        return payload;
    };
    send (uniform (0x33));
    ASSERT_TRUE (waitForPayload (0, uniform (0x33)));

    std::atomic<bool> done { false };
    std::thread sender ([&] {
        for (int n = 0; n < 3000; ++n)
            send (uniform (n & 1 ? 0x22 : 0x11));
        done = true;
    });
    size_t reads = 0;
    size_t mixed = 0;
    while (! done.load() || reads < 1000)
    {
        int length = 0;
        const Payload payload = inputOf (0, &length);
        if (length != 64 || ! std::all_of (payload.begin() + 1, payload.end(), [&] (uint8_t b) { return b == payload[1]; }))
            ++mixed;
        ++reads;
    }
    sender.join();
    EXPECT_EQ (mixed, 0u);
}
