#include "MainComponent.h"

// Placeholder until the screens land.
void MainComponent::updateScreen() {}
void MainComponent::resized() { updateScreen(); }
void MainComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xFFEAEAEA)); }
int MainComponent::bodyTop() const { return 0; }
juce::String MainComponent::formatText (juce::String format, juce::String, juce::String, juce::String, juce::String) { return format; }
