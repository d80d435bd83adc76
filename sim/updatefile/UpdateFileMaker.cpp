/*
 * Builds the update image in memory and writes it out. makeUpdateFileImage fills fileSize bytes
 * from a xorshift generator seeded by the spec and overwrites the version text and code at their
 * fixed offsets. Only then does storeCrc stamp a CRC-16 of every byte before crcOffset, so the CRC
 * covers the version fields. storeCrc can be called again after an image is edited, and writeFile
 * truncates the target and writes all bytes in one call.
 */
#include "UpdateFileMaker.h"

#include <fstream>

namespace updatefile
{
    // The usual MSB-first form: each byte goes into the top of the register.
    std::uint16_t crc16Xmodem (const std::uint8_t* data, std::size_t size, std::uint16_t crc)
    {
        for (std::size_t i = 0; i < size; ++i)
        {
            // Byte 0x01 from crc 0 gives 0x0100, which the eight shifts turn into 0x1021; the cast
            // drops the bit shifted past bit 15.
            crc = static_cast<std::uint16_t> (crc ^ (data[i] << 8));

            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<std::uint16_t> ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }

        return crc;
    }

    namespace
    {
        // xorshift32: cheap, repeatable content; seed 0 would stay 0, so it is moved.
        void fillContent (std::vector<std::uint8_t>& image, std::uint32_t seed)
        {
            // Seeds 0 and this constant therefore give the same content.
            std::uint32_t x = seed != 0 ? seed : 0x9E3779B9u;

            for (auto& byte : image)
            {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                byte = static_cast<std::uint8_t> (x >> 24);
            }
        }

        void storeVersion (std::vector<std::uint8_t>& image, const UpdateFileSpec& spec)
        {
            // Texts longer than four bytes are cut to four here; only main refuses them.
            for (std::size_t i = 0; i < 4; ++i)
                image[versionTextOffset + i] = i < spec.versionText.size()
                                                   ? static_cast<std::uint8_t> (spec.versionText[i])
                                                   : 0;

            for (std::size_t i = 0; i < 4; ++i)
                image[versionCodeOffset + i] = static_cast<std::uint8_t> (spec.versionCode >> (24 - 8 * i));
        }
    }

    void storeCrc (std::vector<std::uint8_t>& image)
    {
        // An image too short to hold the CRC is left unchanged.
        if (image.size() < crcOffset + 2)
            return;

        const auto crc = crc16Xmodem (image.data(), crcOffset);
        image[crcOffset] = static_cast<std::uint8_t> (crc & 0xFF);
        image[crcOffset + 1] = static_cast<std::uint8_t> (crc >> 8);
    }

    std::vector<std::uint8_t> makeUpdateFileImage (const UpdateFileSpec& spec)
    {
        std::vector<std::uint8_t> image (fileSize);
        fillContent (image, spec.seed);
        storeVersion (image, spec);
        storeCrc (image);
        return image;
    }

    bool writeFile (const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
        out.close();
        return ! out.fail();
    }

    bool writeUpdateFile (const std::string& path, const UpdateFileSpec& spec)
    {
        return writeFile (path, makeUpdateFileImage (spec));
    }
}
