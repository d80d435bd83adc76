#pragma once

// The program's main component, as the window holds it, on a real framework message
// thread, with a winport root of its own (so the device link it opens sees only the
// virtual controllers the test plugs) and a folder of its own for the update file.

#include "AlineButton.h"
#include "MainComponent.h"
#include "MessageThread.h"
#include "UpdateFileFolder.h"

#include <qrv150sim/TempRoot.h>

#include <memory>

class ComponentHost
{
public:
    // replyTimeoutMs shortens the component's reply time-out where a test waits for it.
    explicit ComponentHost (int replyTimeoutMs = 10000)
    {
        messageThread = std::make_unique<MessageThread>();
        component = messageThread->call ([&]
        {
            auto* made = new MainComponent();
            made->replyTimeoutMs = replyTimeoutMs;
            made->updateFileFolder = folder.folder;
            made->setSize (406, 154);
            return made;
        });
    }

    ~ComponentHost()
    {
        messageThread->call ([this] { delete component; });
        messageThread.reset();
    }

    ComponentHost (const ComponentHost&) = delete;
    ComponentHost& operator= (const ComponentHost&) = delete;

    // Runs function on the message thread and returns its result.
    template <typename Function>
    auto call (Function&& function) { return messageThread->call (std::forward<Function> (function)); }

    void clickOk()     { call ([this] { component->buttonClicked (component->okButton); }); }
    void clickCancel() { call ([this] { component->buttonClicked (component->cancelButton); }); }

    // Waits until the state is the given one; false after the time-out.
    bool waitForState (UpdateState wanted, std::chrono::milliseconds timeout = std::chrono::seconds (20))
    {
        return messageThread->waitFor ([&] { return component->state.load() == wanted; }, timeout);
    }

    // Waits until the worker thread has ended.
    bool waitForWorkerEnd (std::chrono::milliseconds timeout = std::chrono::seconds (20))
    {
        return messageThread->waitFor ([&] { return ! component->isThreadRunning(); }, timeout);
    }

    qrv150sim::TempRoot root;   // before the message thread: the link opens in it
    UpdateFileFolder folder;
    std::unique_ptr<MessageThread> messageThread;
    MainComponent* component = nullptr;
};
