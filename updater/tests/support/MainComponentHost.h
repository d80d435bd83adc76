#pragma once

// The real MainComponent on a real framework message thread, in a winport root of its
// own whose machine speaks the chosen language (every language installed, unless the
// test names the installed ones). The
// component sits in a parent, so that its refreshes name that parent, at the size the
// main window gives it: 406 x 154.

#include "Language.h"
#include "MainComponent.h"
#include "MainWindow.h"
#include "MessageThread.h"

#include <qrv150sim/TempRoot.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class MainComponentHost
{
public:
    static constexpr int width = 406;
    static constexpr int height = 154;

    // languageId: the user's Windows language id, such as 0x0409 (English). The parent
    // is a plain component, or, with inMainWindow, the program's own main window (which
    // needs a display). installedIds: the language ids of the machine's locales.
    explicit MainComponentHost (int languageId, bool inMainWindow = false,
                                const std::vector<std::uint16_t>& installedIds = { std::begin (languageIdTable), std::end (languageIdTable) })
    {
        writeMachine (languageId, installedIds);
        thread = std::make_unique<MessageThread>();
        thread->call ([this, inMainWindow]
        {
            if (inMainWindow)
            {
                auto window = std::make_unique<MainWindow>();
                mainComponent = window->mainComponent;
                parent = std::move (window);
            }
            else
            {
                ownedComponent = std::make_unique<MainComponent>();
                mainComponent = ownedComponent.get();
                parent = std::make_unique<juce::Component>();
                parent->addAndMakeVisible (*mainComponent);
                mainComponent->setSize (width, height);
            }
        });
        // The list's asynchronous report of the detected language, and its refresh.
        thread->settle();
    }

    ~MainComponentHost()
    {
        thread->call ([this]
        {
            ownedComponent.reset();
            parent.reset();
        });
        thread.reset();
    }

    // Runs function (taking the component) on the message thread.
    template <typename Function>
    auto call (Function&& function)
    {
        return thread->call ([this, &function] { return function (*mainComponent); });
    }

    MessageThread& messageThread() { return *thread; }
    // The component itself, for use on the message thread.
    MainComponent& component() { return *mainComponent; }
    juce::Component& window() { return *parent; }

private:
    void writeMachine (int languageId, const std::vector<std::uint16_t>& installedIds)
    {
        const std::string system = root.path() + "/system";
        std::filesystem::create_directories (system);

        char id[8];
        std::snprintf (id, sizeof (id), "%04X\n", languageId);
        std::ofstream (system + "/user-langid") << id;

        std::ofstream locales (system + "/locales");
        for (auto installedId : installedIds)
            locales << "0000" << juce::String::toHexString ((int) installedId).paddedLeft ('0', 4) << "\n";
    }

    qrv150sim::TempRoot root;
    std::unique_ptr<MessageThread> thread;
    std::unique_ptr<juce::Component> parent;
    std::unique_ptr<MainComponent> ownedComponent;   // without the main window
    MainComponent* mainComponent = nullptr;
};
