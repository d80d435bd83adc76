#include "UpdateState.h"

#include "MainComponent.h"

juce::String errorIdText (UpdateState value)
{
    return "0x" + juce::String::toHexString (value).toUpperCase().paddedLeft ('0', 4);
}

// One compare-and-set: a removal stored between the test and the store makes the
// exchange fail, and the loop then sees errorDeviceRemoved and gives up.
void MainComponent::setState (UpdateState value)
{
    auto current = state.load();

    while (current != errorDeviceRemoved)
        if (state.compare_exchange_weak (current, value))
            return;
}

bool MainComponent::markDeviceRemoved()
{
    auto current = state.load();

    while (isTransferState (current))
        if (state.compare_exchange_weak (current, errorDeviceRemoved))
            return true;

    return false;
}
