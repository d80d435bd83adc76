// The screens in the program's main window on a screen of their own (a private Xvfb):
// the title in the user's language, the content's size, the window fixed in size and
// on top, and the default keyboard focus that paint gives each screen's button.

#include "AlineButton.h"
#include "MainComponent.h"

#include "support/ComponentSnapshot.h"
#include "support/MainComponentHost.h"
#include "support/StateText.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
enum class Holder { none, langs, ok, cancel };

juce::Component* componentOf (MainComponent& c, Holder holder)
{
    switch (holder)
    {
        case Holder::langs:  return c.langs;
        case Holder::ok:     return c.okButton;
        case Holder::cancel: return c.cancelButton;
        case Holder::none:   break;
    }
    return nullptr;
}

class ScreensOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! PrivateDisplay::started())
            GTEST_SKIP() << "no Xvfb to show windows on";

        host = std::make_unique<MainComponentHost> (0x0411, true);

        // The window is mapped some time after it is shown: until then nothing can take
        // the focus. Its first screen's paints give OK the focus once it can.
        ASSERT_TRUE (host->messageThread().waitFor ([this]
        {
            auto& c = host->component();
            c.repaint();
            return c.okButton->hasKeyboardFocus (false);
        }));
    }

    void TearDown() override { host.reset(); }

    // Gives holder the focus (none: nobody in the window), shows the state's screen
    // and paints it; returns who has the focus then.
    Holder focusAfterPaint (Holder holder, UpdateState s, const std::vector<UpdateState>& before)
    {
        return host->call ([=] (MainComponent& c)
        {
            for (auto earlier : before)
            {
                c.state = earlier;
                c.updateScreen();
            }

            if (auto* taker = componentOf (c, holder))
            {
                taker->setWantsKeyboardFocus (true);
                taker->grabKeyboardFocus();
                EXPECT_TRUE (taker->hasKeyboardFocus (true)) << "the test's own focus";
            }
            else if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            {
                focused->giveAwayKeyboardFocus();
            }

            c.state = s;
            c.updateScreen();
            snapshotOf (c);

            for (auto candidate : { Holder::langs, Holder::ok, Holder::cancel })
                if (componentOf (c, candidate)->hasKeyboardFocus (true))
                    return candidate;
            return Holder::none;
        });
    }

    std::unique_ptr<MainComponentHost> host;
};

TEST_F (ScreensOnScreen, WindowIsTitledInTheUsersLanguageAroundTheFullSizeContent)
{
    host->call ([this] (MainComponent& c)
    {
        EXPECT_EQ (host->window().getName(), juce::String::fromUTF8 ("アップデートプログラム"));
        EXPECT_EQ (c.getWidth(), 406);
        EXPECT_EQ (c.getHeight(), 154);
        EXPECT_EQ (c.okButton->getButtonText(), "OK");
        EXPECT_TRUE (c.isShowing());
    });
}

TEST_F (ScreensOnScreen, WindowIsFixedInSizeAndStaysAboveOtherWindows)
{
    host->call ([this] (MainComponent&)
    {
        auto& window = dynamic_cast<juce::ResizableWindow&> (host->window());
        EXPECT_FALSE (window.isResizable());
        EXPECT_TRUE (window.isAlwaysOnTop());
        ASSERT_NE (window.getPeer(), nullptr);
        EXPECT_EQ (window.getPeer()->getStyleFlags() & juce::ComponentPeer::windowIsResizable, 0);
    });
}

// The system's activation of the window, which under X11 can come after the first paint,
// leaves the focus with the default button, so that a Return pressed then is its; an
// activation with no button focused gives the focus to none (paint gives it).
TEST_F (ScreensOnScreen, WindowActivationLeavesTheFocusWithTheDefaultButton)
{
    host->call ([] (MainComponent& c)
    {
        auto* peer = c.getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleFocusGain();
        EXPECT_TRUE (c.okButton->hasKeyboardFocus (false));
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey))) << "Return is used";

        c.okButton->giveAwayKeyboardFocus();
        peer->handleFocusGain();
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    });
}

struct FocusCase
{
    const char* name;
    std::vector<UpdateState> before;
    Holder holder;
    UpdateState state;
    Holder expected;
};

class ScreenFocus : public ScreensOnScreen, public ::testing::WithParamInterface<FocusCase>
{
};

TEST_P (ScreenFocus, PaintGivesTheScreensButtonTheFocusUnlessAnAllowedOneHasIt)
{
    const auto& c = GetParam();
    EXPECT_EQ (focusAfterPaint (c.holder, c.state, c.before), c.expected) << hexId (c.state);
}

INSTANTIATE_TEST_SUITE_P (States, ScreenFocus, ::testing::Values (
    FocusCase { "LanguageTakesOk", {}, Holder::none, stateInitial, Holder::ok },
    FocusCase { "LanguageLeavesCancel", {}, Holder::cancel, stateInitial, Holder::cancel },
    FocusCase { "LanguageLeavesTheList", {}, Holder::langs, stateInitial, Holder::langs },
    FocusCase { "VersionTakesStart", {}, Holder::none, stateReady, Holder::ok },
    FocusCase { "VersionLeavesClose", {}, Holder::cancel, stateReady, Holder::cancel },
    FocusCase { "EraseLeavesClose", { stateReady }, Holder::cancel, stateErase, Holder::cancel },
    FocusCase { "EraseLeavesNobody", { stateReady }, Holder::none, stateErase, Holder::none },
    FocusCase { "CompletedTakesOkFromClose", { stateReady }, Holder::cancel, stateCompleted, Holder::ok },
    FocusCase { "CompletedTakesOk", { stateReady, stateErase, stateTransferBlock }, Holder::none, stateCompleted, Holder::ok },
    FocusCase { "FileErrorTakesClose", {}, Holder::ok, errorFileVersion, Holder::cancel },
    FocusCase { "NotConnectedTakesClose", {}, Holder::none, errorNotConnected, Holder::cancel },
    FocusCase { "RemovedTakesClose", { stateReady }, Holder::ok, errorDeviceRemoved, Holder::cancel },
    FocusCase { "UnnamedErrorValueTakesClose", {}, Holder::none, 0xE06, Holder::cancel }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
