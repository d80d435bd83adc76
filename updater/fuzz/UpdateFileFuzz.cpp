// Checks update files that the input describes: MainComponent::validateUpdateFile must
// never crash, must answer 1 or one of the file errors, and must find a wrong CRC.
//
// The input is compact, since the file is 2 MiB: byte 0 chooses the file (modulo 8:
// 0 to 3 exactly 2 MiB, 4 one byte short, 5 one byte long, 6 as long as the patches
// area, 7 no file), bytes 1 to 4 are the version text, 5 to 8 the version code (big-
// endian), byte 9 (odd) asks for the right CRC, else bytes 10 and 11 are the stored CRC.
// The rest are patches: a 3-byte little-endian offset, a length byte and that many bytes.
#include "MainComponent.h"
#include "UpdateFileFormat.h"
#include "UpdateState.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t fileSize = (size_t) UpdateFileFormat::fileSize;
constexpr size_t headerBytes = 12;

void check (bool holds)
{
    if (! holds)
        std::abort();
}

// CRC-16/XMODEM the usual way, byte-wise with a table: a second opinion on the check's
// own. Its loop over 2 MiB gives the fuzzer nothing to learn, so it is not traced.
__attribute__ ((no_sanitize ("coverage"))) uint16_t xmodemCrc (const uint8_t* data, size_t count)
{
    static const auto table = [] {
        std::array<uint16_t, 256> t {};
        for (unsigned byte = 0; byte < 256; ++byte)
        {
            uint16_t crc = (uint16_t) (byte << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (uint16_t) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
            t[byte] = crc;
        }
        return t;
    }();
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = (uint16_t) ((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

const std::string& fileName()
{
    static const std::string name = [] {
        const char* folder = ::access ("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string (folder) + "/qrv150-updatefile-fuzz-" + std::to_string (::getpid()) + ".bin";
    }();
    return name;
}

std::vector<uint8_t> imageOf (const uint8_t* data, size_t size)
{
    const uint8_t choice = data[0] % 8;
    const uint8_t* patches = data + headerBytes;
    const size_t patchBytes = size - headerBytes;
    std::vector<uint8_t> image (choice <= 3 ? fileSize : choice == 4 ? fileSize - 1 : choice == 5 ? fileSize + 1 : patchBytes, 0);
    if (image.size() >= fileSize)
    {
        std::memcpy (image.data() + UpdateFileFormat::versionTextOffset, data + 1, 4);
        std::memcpy (image.data() + UpdateFileFormat::versionCodeOffset, data + 5, 4);
    }
    for (size_t at = 0; at + 4 <= patchBytes;)
    {
        const size_t offset = patches[at] | (patches[at + 1] << 8) | ((size_t) patches[at + 2] << 16);
        const size_t length = std::min<size_t> (patches[at + 3], patchBytes - at - 4);
        for (size_t i = 0; i < length && image.size() > 0; ++i)
            image[(offset + i) % image.size()] = patches[at + 4 + i];
        at += 4 + length;
    }
    if (image.size() >= fileSize)
    {
        const bool right = (data[9] & 1) != 0;
        const uint16_t crc = right ? xmodemCrc (image.data(), UpdateFileFormat::crcOffset) : (uint16_t) (data[10] | (data[11] << 8));
        image[UpdateFileFormat::crcOffset] = (uint8_t) crc;
        image[UpdateFileFormat::crcOffset + 1] = (uint8_t) (crc >> 8);
    }
    return image;
}

bool storedCrcIsRight (const std::vector<uint8_t>& image)
{
    const uint16_t stored = (uint16_t) (image[UpdateFileFormat::crcOffset] | (image[UpdateFileFormat::crcOffset + 1] << 8));
    return xmodemCrc (image.data(), UpdateFileFormat::crcOffset) == stored;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < headerBytes)
        return 0;
    const bool noFile = data[0] % 8 == 7;
    std::vector<uint8_t> image;
    ::unlink (fileName().c_str());
    if (! noFile)
    {
        image = imageOf (data, size);
        std::ofstream out (fileName(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (image.data()), (std::streamsize) image.size());
        check (out.good());
    }

    juce::uint32 versionCode = 0;
    juce::String versionText;
    const int result = MainComponent::validateUpdateFile (juce::File (fileName()), versionCode, versionText);
    if (noFile)
        check (result == errorNoUpdateFile);
    else if (image.size() != fileSize)
        check (result == errorFileSize);
    else
    {
        check (result == UpdateFileFormat::fileValid || result == errorFileVersion || result == errorFileCrc);
        if (result == UpdateFileFormat::fileValid)
            check (storedCrcIsRight (image) && versionText.length() == 4);
        if (result == errorFileCrc)
            check (! storedCrcIsRight (image));
    }
    return 0;
}
