#include "MainComponent.h"
#include "UpdateFileFormat.h"

#include <filesystem>

namespace
{
    // Only a regular file can be read whole: a pipe would block the open, a folder
    // has no content.
    bool isRegularFile (const juce::File& file)
    {
        std::error_code error;
        return std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toRawUTF8()), error);
    }

    enum class ReadResult { ok, unreadable, wrongSize };

    // A short read is not the end: only a read that yields nothing is.
    bool readFully (juce::InputStream& stream, char* bytes, int size)
    {
        for (int done = 0; done < size;)
        {
            const auto got = stream.read (bytes + done, size - done);

            if (got <= 0)
                return false;

            done += got;
        }

        return true;
    }

    // Reads the whole file into data. A file larger than the format allows is never
    // loaded: it fails the size check anyway, and memory stays bounded by 2 MiB.
    ReadResult readWholeFile (const juce::File& file, juce::MemoryBlock& data)
    {
        if (! isRegularFile (file))
            return ReadResult::unreadable;

        juce::FileInputStream stream (file);

        if (stream.failedToOpen())
            return ReadResult::unreadable;

        const auto size = stream.getTotalLength();

        if (size < 0)
            return ReadResult::unreadable;

        if (size > UpdateFileFormat::fileSize)
            return ReadResult::wrongSize;

        data.setSize ((size_t) size);
        return readFully (stream, static_cast<char*> (data.getData()), (int) size) ? ReadResult::ok
                                                                                    : ReadResult::unreadable;
    }

    int checkContent (const juce::uint8* bytes, juce::uint32& versionCode, juce::String& versionText)
    {
        using namespace UpdateFileFormat;

        versionCode = MainComponent::versionCodeFromBytes (bytes + versionCodeOffset);

        if (! MainComponent::isValidVersionCode (versionCode))
            return errorFileVersion;

        versionText = MainComponent::versionTextFromBytes (bytes + versionTextOffset);

        if (! MainComponent::isValidVersionText (versionText))
            return errorFileVersion;

        const auto storedCrc = (juce::uint32) juce::ByteOrder::littleEndianShort (bytes + crcOffset);

        if (MainComponent::crc16 (bytes, crcOffset) != storedCrc)
            return errorFileCrc;

        return fileValid;
    }
}

int MainComponent::validateUpdateFile (const juce::File& file, juce::uint32& versionCode, juce::String& versionText)
{
    if (! file.exists())
        return errorNoUpdateFile;

    // The copy lives only for this call.
    juce::MemoryBlock data;

    switch (readWholeFile (file, data))
    {
        case ReadResult::unreadable: return errorFileUnreadable;
        case ReadResult::wrongSize:  return errorFileSize;
        case ReadResult::ok:         break;
    }

    if ((juce::int64) data.getSize() != UpdateFileFormat::fileSize)
        return errorFileSize;

    return checkContent (static_cast<const juce::uint8*> (data.getData()), versionCode, versionText);
}

juce::uint32 MainComponent::versionCodeFromBytes (const juce::uint8* bytes)
{
    return juce::ByteOrder::bigEndianInt (bytes);
}

juce::String MainComponent::versionTextFromBytes (const juce::uint8* bytes)
{
    juce::String text;

    // Each byte is one character (bytes of 0x80 and above stand for themselves and
    // are never digits); a zero byte ends the text as it would a C string.
    for (int i = 0; i < UpdateFileFormat::versionTextLength && bytes[i] != 0; ++i)
        text += juce::String::charToString ((juce::juce_wchar) bytes[i]);

    return text;
}

bool MainComponent::isValidVersionText (const juce::String& text)
{
    // Digit, full stop, digit, digit; the first mismatch (the terminator included)
    // ends the check, so nothing past the text's end is read.
    static constexpr const char* shape = "9.99";
    auto p = text.getCharPointer();

    for (auto expected = shape; *expected != 0; ++expected, ++p)
    {
        const auto c = *p;
        const bool matches = *expected == '9' ? (c >= '0' && c <= '9') : c == (juce::juce_wchar) *expected;

        if (! matches)
            return false;
    }

    return true;
}

bool MainComponent::isValidVersionCode (juce::uint32 code)
{
    // Upper bounds of a date written one decimal digit per half-byte: century,
    // year, month, day. No lower bounds.
    return ((code >> 24) & 0xFF) <= 0x20
        && ((code >> 16) & 0xFF) <= 0x50
        && ((code >> 8) & 0xFF) <= 0x12
        && (code & 0xFF) <= 0x31;
}
