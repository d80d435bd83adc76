#include "MainComponent.h"

// CRC-16/XMODEM (polynomial 0x1021, initial 0, not reflected, no final XOR), bit by
// bit in the augmented form: the register runs 16 bits ahead of the CRC and two zero
// bytes at the end flush it.
juce::uint32 MainComponent::crc16 (const juce::uint8* data, int count)
{
    if (count <= 0)
        return 0;

    constexpr juce::uint32 polynomial = 0x1102100;   // 0x11021 shifted into bits 24 to 8
    constexpr juce::uint32 topBit = 1u << 24;
    juce::uint32 reg = 0;

    const auto shiftInByte = [&reg] (juce::uint32 byte)
    {
        reg |= byte;

        for (int bit = 0; bit < 8; ++bit)
        {
            reg <<= 1;

            if ((reg & topBit) != 0)
                reg ^= polynomial;
        }
    };

    for (int i = 0; i < count; ++i)
        shiftInByte (data[i]);

    shiftInByte (0);
    shiftInByte (0);

    return reg >> 8;
}
