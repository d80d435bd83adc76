// Plugging and unplugging two controllers over and over while a client thread writes
// and the read threads deliver the controllers' answers; stopping and starting the
// readers over and over while reports stream in.
#include "LibraryFixture.h"

#include <atomic>
#include <thread>

// A read that completes into a stopped reader's OVERLAPPED, which lives on its
// thread's stack, is only seen when returned frames stay poisoned.
extern "C" const char* __asan_default_options()
{
    return "detect_stack_use_after_return=1";
}

using namespace hidtest;

namespace
{
constexpr int cycles = 200;

// Answers every output report with the same report as input.
class EchoModel : public qrv150sim::DeviceModel
{
public:
    void onOutputReport (qrv150sim::VirtualDevice& device, const uint8_t* report, size_t length) override
    {
        device.sendInputReport (report, length);
    }
};

// The writer's payloads: 0xF0, then 63 copies of one count.
Payload writerPayload (uint8_t count)
{
    Payload payload;
    payload.fill (count);
    payload[0] = 0xF0;
    return payload;
}

bool isWholeWriterPayload (const Payload& payload)
{
    for (size_t i = 2; i < payload.size(); ++i)
        if (payload[i] != payload[1])
            return false;
    return payload[0] == 0xF0;
}
} // namespace

class StressTest : public LibraryTest
{
protected:
    // Every message names a HID number in range, and every announced input is one
    // whole payload of the writer.
    void checkMessages()
    {
        for (const Posted& posted : client.take())
        {
            ASSERT_LE (posted.wParam, 1u) << posted.message;
            if (posted.message != inputMessage)
                continue;
            ++inputs;
            int length = -1;
            const Payload payload = inputOf ((int) posted.wParam, &length);
            // A reader stopped since the message (its controller went) gives nothing.
            if (length == 0)
            {
                ASSERT_EQ (payload, Payload {});
                continue;
            }
            ASSERT_EQ (length, 64);
            ASSERT_TRUE (isWholeWriterPayload (payload));
        }
    }

    bool pumpUntilTypes (int type)
    {
        return client.pumpUntil ([&] {
            checkMessages();
            return HID_GetDeviceType (0) == type && HID_GetDeviceType (1) == type;
        });
    }

    EchoModel echo;
    size_t inputs = 0;
};

TEST_F (StressTest, PlugAndUnplugWhileWritingAndReading)
{
    addController (0);
    addController (1);
    deviceOf (0).setModel (&echo);
    deviceOf (1).setModel (&echo);
    start();

    std::atomic<bool> done { false };
    std::atomic<size_t> written { 0 };
    std::thread writer ([&] {
        for (uint8_t count = 0; ! done.load(); ++count)
        {
            const Payload payload = writerPayload (count);
            for (int hidNo : { 0, 1, 2 })
                written += (size_t) HID_Write (hidNo, payload.data(), 64);
        }
    });

    for (int cycle = 0; cycle < cycles && ! HasFatalFailure(); ++cycle)
    {
        deviceOf (0).unplug();
        deviceOf (1).unplug();
        ASSERT_TRUE (pumpUntilTypes (-1)) << cycle;
        ASSERT_TRUE (deviceOf (0).plug());
        ASSERT_TRUE (deviceOf (1).plug());
        ASSERT_TRUE (pumpUntilTypes (38)) << cycle;
        if (cycle % 10 == 0)
        {
            ASSERT_EQ (enumeratedHidNos(), (std::vector<int> { 0, 1 })) << cycle;
        }
    }
    client.pumpFor (std::chrono::milliseconds (50));
    checkMessages();

    done = true;
    writer.join();
    EXPECT_GT (written.load(), 0u);
    EXPECT_GT (inputs, 0u);
    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0, 1 }));
}

// Stops land anywhere in the read loops, also just after a read was issued, where the
// stop's signal of the read's event ends a wait on that event with the read still
// pending. A stopped reader must have waited for its read's real completion: nothing
// may complete into its buffers or its OVERLAPPED afterwards (ASan reports it).
TEST_F (StressTest, StopAndStartWhileReportsStreamIn)
{
    addController (0);
    addController (1);
    start();
    ASSERT_TRUE (waitForReader (0, deviceOf (0)));
    ASSERT_TRUE (waitForReader (1, deviceOf (1)));

    std::atomic<bool> done { false };
    std::thread sender ([&] {
        for (uint8_t count = 0; ! done.load(); ++count)
        {
            const auto report = reportOf (payloadOf ({ 0x05, count }));
            deviceOf (0).sendInputReport (report);
            deviceOf (1).sendInputReport (report);
            // Slower than the readers, so that most reads are pending when issued.
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });
    for (int cycle = 0; cycle < 400; ++cycle)
    {
        HID_Stop();
        HID_Start();
    }
    done = true;
    sender.join();

    EXPECT_EQ (enumeratedHidNos(), (std::vector<int> { 0, 1 }));
    EXPECT_TRUE (waitForReader (0, deviceOf (0)));
    EXPECT_TRUE (waitForReader (1, deviceOf (1)));
}
