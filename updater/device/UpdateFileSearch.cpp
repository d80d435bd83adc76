#include "MainComponent.h"
#include "UpdateFileFormat.h"

namespace
{
    const juce::String updateFilePattern ("qrv150__v*.bin");
    constexpr int candidateNameLength = 16;   // 13 fixed characters and three for the wildcard
    constexpr int numberStart = 9;
    constexpr int numberLength = 3;

    bool isSpaceCharacter (juce::juce_wchar c)
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    // A decimal string-to-integer conversion: leading white space, an optional
    // sign, then digits up to the first other character; no digit gives 0.
    int leadingDecimal (const juce::String& text)
    {
        auto p = text.getCharPointer();

        while (isSpaceCharacter (*p))
            ++p;

        const bool negative = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        int value = 0;

        for (; *p >= '0' && *p <= '9'; ++p)
            value = value * 10 + (int) (*p - '0');

        return negative ? -value : value;
    }
}

juce::File MainComponent::programFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

int MainComponent::updateFileNumber (const juce::String& fileName)
{
    if (fileName.length() != candidateNameLength
         || ! fileName.matchesWildcard (updateFilePattern, true))
        return 0;

    return leadingDecimal (fileName.substring (numberStart, numberStart + numberLength));
}

// The file system decides letter case for its own wildcard, so every file is listed
// and the pattern is matched here, ignoring case everywhere.
juce::File MainComponent::chooseUpdateFile (const juce::File& folder)
{
    juce::File chosen;
    int greatestNumber = 0;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto number = updateFileNumber (file.getFileName());

        if (number > greatestNumber)
        {
            greatestNumber = number;
            chosen = file;
        }
    }

    return chosen;
}

void MainComponent::findUpdateFile()
{
    findUpdateFile (updateFileFolder == juce::File() ? programFolder() : updateFileFolder);
}

void MainComponent::findUpdateFile (const juce::File& folder)
{
    const auto chosen = chooseUpdateFile (folder);

    if (! chosen.exists())
    {
        fileReady = 0;
        setState (errorNoUpdateFile);
        return;
    }

    applyUpdateFileCheck (chosen, validateUpdateFile (chosen, fileVersionCode, fileVersionText));
}

void MainComponent::applyUpdateFileCheck (const juce::File& chosen, int r)
{
    for (auto& section : sections)
        section.status = r;

    if (r != UpdateFileFormat::fileValid)
    {
        // The chosen file existed a moment ago: its disappearance is unexpected.
        setState (r == errorNoUpdateFile ? errorUnexpected : r);
        return;
    }

    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto& layout = UpdateFileFormat::sections[i];
        auto& section = sections[i];
        section.file = chosen;
        section.length = layout.length;
        section.fileOffset = layout.fileOffset;
        section.deviceAddress = layout.fileOffset;
        section.sectionId = layout.sectionId;
    }

    fileReady = UpdateFileFormat::fileReadyValue;
}
