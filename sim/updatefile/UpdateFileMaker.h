#pragma once

// Builds firmware update files for tests and demos: 2 MiB, pseudo-random content
// from a seed, the version text and code in place, and a correct CRC-16/XMODEM.
// Plain C++, so that it builds wherever the program does.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace updatefile
{
    constexpr std::size_t fileSize = 0x200000;
    constexpr std::size_t versionTextOffset = 0x1D0000;
    constexpr std::size_t versionCodeOffset = 0x1DFFFC;
    constexpr std::size_t crcOffset = 0x1FFFFE;

    struct UpdateFileSpec
    {
        std::string versionText = "1.05";      // four bytes; shorter is padded with zeros
        std::uint32_t versionCode = 0x20240615;  // stored big-endian
        std::uint32_t seed = 1;                  // content of every other byte
    };

    // CRC-16/XMODEM of size bytes, continuing from crc (0 to start).
    std::uint16_t crc16Xmodem (const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0);

    // The whole file image.
    std::vector<std::uint8_t> makeUpdateFileImage (const UpdateFileSpec& spec);

    // Stores the CRC of all bytes before crcOffset into the image's last two bytes,
    // low byte first (after a test changed the image on purpose).
    void storeCrc (std::vector<std::uint8_t>& image);

    // Writes bytes to path; false when the file cannot be written. A path, not a
    // string, so that names beyond the ANSI code page reach Windows intact.
    bool writeFile (const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

    // makeUpdateFileImage written to path.
    bool writeUpdateFile (const std::string& path, const UpdateFileSpec& spec);
}
