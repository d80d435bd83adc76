// The device link (HidCtrl over HidUtil over the library) on a real framework message
// loop, against virtual controllers in a temporary root.

#include "HidCtrl.h"
#include "HidMessage.h"
#include "HidUtil.h"
#include "support/MessageThread.h"
#include "support/ReaderProbe.h"

#include "../../winport/tests/ScopedEnvironment.h"

#include <qrv150sim/TempRoot.h>
#include <qrv150sim/VirtualDevice.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
constexpr int payloadSize = HidCtrl::payloadSize;

// What the listener saw of its HidCtrl when each event reached it.
struct Event
{
    enum Kind { removed, arrived, input } kind;
    int value = 0;
    int connected = 0;
    uint32_t firmwareVersion = 0;
    int payloadLength = 0;
    std::array<uint8_t, payloadSize> payload {};
};

class RecordingListener : public HidHandler
{
public:
    HidCtrl* link = nullptr;
    std::vector<Event> events; // message thread only

    void onDeviceRemoved() override { record (Event::removed, 0); }
    void onDeviceArrived() override { record (Event::arrived, 0); }
    void onInputReport (int value) override { record (Event::input, value); }

    int count (Event::Kind kind) const
    {
        int n = 0;
        for (const auto& event : events)
            n += event.kind == kind ? 1 : 0;
        return n;
    }

private:
    void record (Event::Kind kind, int value)
    {
        Event event { kind, value };
        event.connected = link->connected;
        event.firmwareVersion = link->firmwareVersion;
        event.payloadLength = link->payloadLength;
        std::copy (std::begin (link->payload), std::end (link->payload), event.payload.begin());
        events.push_back (event);
    }
};

// One 65-byte input report: report ID 0, then the payload.
qrv150sim::Report inputReport (std::initializer_list<uint8_t> head)
{
    qrv150sim::Report report (payloadSize + 1, 0);
    std::copy (head.begin(), head.end(), report.begin() + 1);
    return report;
}

class DeviceLink : public ::testing::Test
{
protected:
    qrv150sim::TempRoot root;
    qrv150sim::RecordingModel model;
    std::vector<std::unique_ptr<qrv150sim::VirtualDevice>> controllers;
    std::unique_ptr<MessageThread> messageThread = std::make_unique<MessageThread>();
    RecordingListener listener;
    HidCtrl* link = nullptr;

    ~DeviceLink() override
    {
        if (link != nullptr)
            messageThread->call ([this] { delete link; });
        messageThread.reset();
    }

    qrv150sim::VirtualDevice& addController (int index, const std::string& revision = "0102")
    {
        controllers.push_back (std::make_unique<qrv150sim::VirtualDevice> (
            root.path(), qrv150sim::controllerIdentity (index, revision), &model));
        EXPECT_TRUE (controllers.back()->plug());
        return *controllers.back();
    }

    int openLink()
    {
        return messageThread->call ([this]
        {
            link = new HidCtrl();
            listener.link = link;
            return link->open (&listener);
        });
    }

    template <typename Condition>
    bool waitFor (Condition&& condition)
    {
        return messageThread->waitFor (std::forward<Condition> (condition));
    }

    int eventCount (Event::Kind kind)
    {
        return messageThread->call ([&] { return listener.count (kind); });
    }

    Event lastEvent()
    {
        return messageThread->call ([&] { return listener.events.back(); });
    }

    int connected()
    {
        return messageThread->call ([&] { return link->connected.load(); });
    }

    // Waits until reports the controller sends reach the library's reader of hidNo.
    bool waitForReader (qrv150sim::VirtualDevice& controller, int hidNo = 0)
    {
        return waitForLibraryReader (*messageThread, controller, hidNo);
    }

    // Gives device-change messages that may still be on their way time to arrive, for
    // checks that nothing more reaches the listener.
    void letMessagesArrive()
    {
        std::this_thread::sleep_for (300ms);
        messageThread->settle();
    }
};

TEST_F (DeviceLink, ControllerPresentAtOpenIsMatchedWithoutArrivalMessage)
{
    addController (0, "0102");

    EXPECT_EQ (openLink(), 1);
    messageThread->call ([&]
    {
        EXPECT_EQ (link->connected, 1);
        EXPECT_EQ (link->firmwareVersion, 102u);
        EXPECT_EQ (link->payloadLength, payloadSize);
        for (uint8_t byte : link->payload)
            EXPECT_EQ (byte, 0);
    });

    letMessagesArrive();
    EXPECT_TRUE (messageThread->call ([&] { return listener.events.empty(); }));
}

TEST_F (DeviceLink, PluggingInAfterOpenConnectsAndCallsArrivedOnce)
{
    EXPECT_EQ (openLink(), 0);
    EXPECT_EQ (connected(), 0);

    addController (0, "0210");

    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::arrived) == 1; }));
    const Event arrived = lastEvent();
    EXPECT_EQ (arrived.connected, 1);
    EXPECT_EQ (arrived.firmwareVersion, 210u);

    letMessagesArrive();
    EXPECT_EQ (eventCount (Event::arrived), 1);
    EXPECT_EQ (eventCount (Event::removed), 0);
}

TEST_F (DeviceLink, LowestHidNumberIsMatchedAndRemovingTheOtherChangesNothing)
{
    addController (0);
    auto& second = addController (1);
    ASSERT_EQ (openLink(), 1);

    second.unplug();
    // The rescan that sees the unplug posts the removal for HID number 1 and runs on the
    // message thread; once its type is gone, that message has been handled too.
    ASSERT_TRUE (waitFor ([] { return HID_GetDeviceType (1) == -1; }));
    messageThread->settle();
    EXPECT_EQ (connected(), 1);
    EXPECT_TRUE (messageThread->call ([&] { return listener.events.empty(); }));

    // The match is the first controller: its reports reach the listener.
    ASSERT_TRUE (waitForReader (*controllers[0]));
    controllers[0]->sendInputReport (inputReport ({ 0xF0, 0x01 }));
    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::input) == 1; }));
}

TEST_F (DeviceLink, UnplugClearsTheLinkBeforeTheListenerHearsOfIt)
{
    auto& controller = addController (0);
    ASSERT_EQ (openLink(), 1);
    ASSERT_TRUE (waitForReader (controller));
    controller.sendInputReport (inputReport ({ 0xF0, 0x55, 0x66 }));
    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::input) == 1; }));

    controller.unplug();

    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::removed) == 1; }));
    const Event removed = lastEvent();
    EXPECT_EQ (removed.connected, 0);
    EXPECT_EQ (removed.firmwareVersion, 0u);
    EXPECT_EQ (removed.payloadLength, 0);
    for (uint8_t byte : removed.payload)
        EXPECT_EQ (byte, 0);
}

TEST_F (DeviceLink, ReplugIsMatchedAgain)
{
    auto& controller = addController (0);
    ASSERT_EQ (openLink(), 1);

    controller.unplug();
    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::removed) == 1; }));

    ASSERT_TRUE (controller.plug());
    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::arrived) == 1; }));
    EXPECT_EQ (connected(), 1);

    ASSERT_TRUE (waitForReader (controller));
    controller.sendInputReport (inputReport ({ 0xF2, 0x07 }));
    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::input) == 1; }));
}

TEST_F (DeviceLink, InputReachesTheListenerAsZeroWithThePayloadInPlace)
{
    auto& controller = addController (0);
    ASSERT_EQ (openLink(), 1);
    ASSERT_TRUE (waitForReader (controller));

    // A 0x18 report carries byte 3 as the message's value; the link passes 0 on.
    controller.sendInputReport (inputReport ({ 0x18, 0x01, 0x02, 0x2A, 0x04 }));

    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::input) == 1; }));
    const Event input = lastEvent();
    EXPECT_EQ (input.value, 0);
    EXPECT_EQ (input.payloadLength, payloadSize);
    EXPECT_EQ (input.payload[0], 0x18);
    EXPECT_EQ (input.payload[3], 0x2A);
    EXPECT_EQ (input.payload[4], 0x04);
}

TEST_F (DeviceLink, MessagesForAnotherHidNumberReachNoHandler)
{
    addController (0);
    ASSERT_EQ (openLink(), 1);

    messageThread->call ([&]
    {
        // The matched controller is HID number 0.
        HidUtil::windowProc (nullptr, inputReportMessage, 5, 0x2A);
        HidUtil::windowProc (nullptr, deviceRemovedMessage, 5, 0);
        HidUtil::windowProc (nullptr, deviceArrivedMessage, 5, 0);
        EXPECT_TRUE (listener.events.empty());
        EXPECT_EQ (link->connected, 1);
    });
}

TEST_F (DeviceLink, LinkHearsTheLibraryAgainAfterTheFrameworkRestartsOnAnotherThread)
{
    ASSERT_EQ (openLink(), 0);
    messageThread->call ([&] { delete link; link = nullptr; });

    // The framework shuts down and starts again, its message loop on a new thread.
    messageThread.reset();
    messageThread = std::make_unique<MessageThread>();

    ASSERT_EQ (openLink(), 0);
    addController (0);
    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::arrived) == 1; }));
    EXPECT_EQ (connected(), 1);
}

TEST_F (DeviceLink, ArrivalWhileNothingIsMatchedSearchesAndFindsNothing)
{
    EXPECT_EQ (openLink(), 0);

    messageThread->call ([&]
    {
        // Another HID device's arrival: the search finds no controller.
        HidUtil::windowProc (nullptr, deviceArrivedMessage, 3, 0);
        EXPECT_TRUE (listener.events.empty());
        EXPECT_EQ (link->connected, 0);
    });
}

TEST_F (DeviceLink, WriteSendsOnePayloadOnlyWhileConnected)
{
    EXPECT_EQ (openLink(), 0);
    const std::array<uint8_t, payloadSize> command { 0xF0, 0x01, 0x02 };
    EXPECT_FALSE (messageThread->call ([&] { return link->write (command.data()); }));

    auto& controller = addController (0);
    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::arrived) == 1; }));
    EXPECT_EQ (model.reportCount(), 0u);

    // The worker writes from its own thread.
    bool written = false;
    std::thread worker ([&] { written = link->write (command.data()); });
    worker.join();
    EXPECT_TRUE (written);
    ASSERT_TRUE (model.waitForReports (1, 5s));

    const auto report = model.reports().front();
    ASSERT_EQ (report.size(), size_t (payloadSize + 1));
    EXPECT_EQ (report[0], 0);
    EXPECT_TRUE (std::equal (command.begin(), command.end(), report.begin() + 1));

    controller.unplug();
    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::removed) == 1; }));
    EXPECT_FALSE (link->write (command.data()));
    EXPECT_EQ (model.reportCount(), 1u);
}

// A controller that stops taking reports holds the link's sending thread, never the
// thread that writes: payloads queue behind the held one up to the sender's capacity,
// the rest are refused, and all that queued go out in order once it takes them again.
TEST_F (DeviceLink, WritesQueueBehindAHeldReportAndGoOutInOrder)
{
    ScopedEnvironment strictWrites { "WINPORT_STRICT", "1" }; // a held write waits, as on Windows
    auto& controller = addController (0);
    ASSERT_EQ (openLink(), 1);
    controller.setTakingReports (false);

    const auto command = [] (int n) { return std::array<uint8_t, payloadSize> { 0xF0, 0x01, (uint8_t) n }; };
    ASSERT_TRUE (link->write (command (0).data()));
    // The sender opens the device only after it took the payload off its queue.
    ASSERT_TRUE (waitFor ([&] { return controller.writerCount() >= 1; }));

    int accepted = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= ReportSender::capacity + 2; ++n)
        accepted += link->write (command (n).data()) ? 1 : 0;
    EXPECT_LT (std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ (accepted, ReportSender::capacity);

    controller.setTakingReports (true);
    ASSERT_TRUE (model.waitForReports (ReportSender::capacity + 1, 5s));
    const auto reports = model.reports();
    ASSERT_EQ (reports.size(), size_t (ReportSender::capacity + 1));
    for (size_t n = 0; n < reports.size(); ++n)
        EXPECT_EQ (reports[n][3], n) << "report " << n;
}

// Closing the link while a write is held waits the flush time at most, drops what is
// queued and lets the held write go; that write ends by itself once the controller
// takes reports again.
TEST_F (DeviceLink, CloseLetsAHeldWriteGoAndDropsTheQueue)
{
    ScopedEnvironment strictWrites { "WINPORT_STRICT", "1" }; // a held write waits, as on Windows
    auto& controller = addController (0);
    ASSERT_EQ (openLink(), 1);
    const int threadsBefore = ReportSender::threadsAlive();
    controller.setTakingReports (false);

    const std::array<uint8_t, payloadSize> command { 0xF0, 0x01 };
    ASSERT_TRUE (link->write (command.data()));
    ASSERT_TRUE (waitFor ([&] { return controller.writerCount() >= 1; }));
    ASSERT_TRUE (link->write (command.data()));

    const auto start = std::chrono::steady_clock::now();
    messageThread->call ([&] { link->close(); });
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (HidUtil::closeFlushMs) + 1500ms);
    EXPECT_EQ (ReportSender::threadsAlive(), threadsBefore + 1);

    controller.setTakingReports (true);
    ASSERT_TRUE (model.waitForReports (1, 5s));
    EXPECT_TRUE (waitFor ([&] { return ReportSender::threadsAlive() == threadsBefore; }));
    std::this_thread::sleep_for (100ms);
    EXPECT_EQ (model.reportCount(), 1u);
}

TEST_F (DeviceLink, SecondOpenWhileOpenIsRefusedAndLeavesTheFirstWorking)
{
    auto& controller = addController (0);
    ASSERT_EQ (openLink(), 1);

    messageThread->call ([&]
    {
        RecordingListener other;
        HidUtil second;
        EXPECT_FALSE (second.open (&other));
        second.close();
        second.close();
        EXPECT_EQ (HidUtil::activeInstance != nullptr, true);
    });

    ASSERT_TRUE (waitForReader (controller));
    controller.sendInputReport (inputReport ({ 0xF1 }));
    ASSERT_TRUE (waitFor ([&] { return listener.count (Event::input) == 1; }));
}

TEST_F (DeviceLink, CloseFinalisesTheLibraryOnceAndSilencesTheLink)
{
    auto& controller = addController (0);
    ASSERT_EQ (openLink(), 1);

    messageThread->call ([&]
    {
        link->close();
        link->close();
        EXPECT_EQ (HidUtil::activeInstance, nullptr);

        // The fields keep their values, but nothing is sent any more.
        const std::array<uint8_t, payloadSize> command { 0xF0, 0x01 };
        EXPECT_EQ (link->connected, 1);
        EXPECT_FALSE (link->write (command.data()));

        // The library is free for another client now; the link's destructor must not
        // finalise that client's use.
        EXPECT_EQ (HID_Initialize (nullptr), 1);
        delete link;
        link = nullptr;
        EXPECT_EQ (HID_Initialize (nullptr), 0);
        HID_Finalize();
    });

    controller.unplug();
    ASSERT_TRUE (controller.plug());
    letMessagesArrive();
    EXPECT_TRUE (messageThread->call ([&] { return listener.events.empty(); }));
    EXPECT_EQ (model.reportCount(), 0u);
}
} // namespace
