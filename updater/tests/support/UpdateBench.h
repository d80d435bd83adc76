#pragma once

// The whole update road on real parts: the program's main component on a framework
// message thread, the library, winport and one virtual controller answering the update
// protocol, in a root of their own, with an update file in the component's folder.

#include "ComponentHost.h"
#include "HidCtrl.h"
#include "ReaderProbe.h"

#include <qrv150sim/UpdateModel.h>
#include <qrv150sim/VirtualDevice.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class UpdateBench
{
public:
    struct Setup
    {
        updatefile::UpdateFileSpec file;             // the update file beside the program
        qrv150sim::UpdateModel::Options controller;  // how the controller answers
        int replyTimeoutMs = 10000;
        bool plugController = true;
    };

    explicit UpdateBench (const Setup& setup)
        : host (setup.replyTimeoutMs),
          model (setup.controller),
          image (updatefile::makeUpdateFileImage (setup.file)),
          updateFile (host.folder.write ("qrv150__v105.bin", image)),
          controller (host.root.path(), qrv150sim::controllerIdentity (0), &model)
    {
        if (setup.plugController)
            plugAndWait();
    }

    // Plugs the controller and waits until the program is linked to it and the
    // library's reader hears it.
    void plugAndWait()
    {
        ASSERT_TRUE (controller.plug());
        ASSERT_TRUE (host.messageThread->waitFor ([this] { return host.component->hidCtrl->connected.load() == 1; }));
        ASSERT_TRUE (waitForLibraryReader (*host.messageThread, controller, 0));
    }

    // OK on the language screen, then waits for the version screen.
    bool reachReady()
    {
        host.clickOk();
        return host.waitForState (stateReady);
    }

    // Start, then waits until the worker has ended.
    bool startAndWaitForEnd (std::chrono::milliseconds timeout = std::chrono::seconds (280))
    {
        host.clickOk();
        return host.waitForWorkerEnd (timeout);
    }

    UpdateState state() { return host.component->state.load(); }

    // The file's bytes of one section, as the controller's flash must hold them at
    // the same addresses.
    std::vector<uint8_t> fileBytes (size_t offset, size_t length) const
    {
        return { image.begin() + (long) offset, image.begin() + (long) (offset + length) };
    }

    ComponentHost host;
    qrv150sim::UpdateModel model;
    std::vector<uint8_t> image;
    juce::File updateFile;
    qrv150sim::VirtualDevice controller;
};
