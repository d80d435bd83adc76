// formatText: the screens' own small printf for text arguments. It understands what
// the screen texts use ("%s" with the flags '0', ' ', '-', '+', '#' and a field width,
// and "%%") and works on UTF-8 bytes, as the texts' formats count them. It does not
// hand "%0Ns" to the C library, whose treatment of the 0 flag on strings differs
// between libraries, and it never writes past its 256-byte buffer.

#include "MainComponent.h"

#include <array>

namespace
{
// The result's room: 255 bytes of text and the terminating zero.
constexpr size_t bufferSize = 256;
constexpr size_t maximumTextBytes = bufferSize - 1;

// Collects bytes up to the buffer's room; what does not fit is dropped.
class ByteWriter
{
public:
    void put (char byte)
    {
        if (length < maximumTextBytes)
            buffer[length++] = byte;
        else
            overflowed = true;
    }

    void put (const char* bytes, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            put (bytes[i]);
    }

    void repeat (char byte, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            put (byte);
    }

    // The collected text; when it was cut, a character whose bytes did not all fit is
    // dropped whole, so the result stays valid UTF-8.
    juce::String text()
    {
        if (overflowed)
            length = wholeCharacterLength();

        buffer[length] = 0;
        return juce::String::fromUTF8 (buffer.data(), -1);
    }

private:
    static bool isContinuationByte (char byte) { return ((unsigned char) byte & 0xC0) == 0x80; }

    static size_t sequenceLength (char leadByte)
    {
        const auto lead = (unsigned char) leadByte;
        return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }

    size_t wholeCharacterLength() const
    {
        size_t start = length;
        while (start > 0 && isContinuationByte (buffer[start - 1]))
            --start;

        if (start == 0)
            return length;

        const size_t lead = start - 1;
        return lead + sequenceLength (buffer[lead]) <= length ? length : lead;
    }

    std::array<char, bufferSize> buffer {};
    size_t length = 0;
    bool overflowed = false;
};

// One "%..." directive as far as it was understood.
struct Directive
{
    bool zeroPad = false;
    bool leftAlign = false;
    size_t width = 0;
    char conversion = 0;    // 's', '%', or 0 when the directive is not one of those
    const char* end = nullptr;
};

Directive parseDirective (const char* percent)
{
    Directive d;
    const char* p = percent + 1;

    for (;; ++p)
    {
        if (*p == '0')       d.zeroPad = true;
        else if (*p == '-')  d.leftAlign = true;
        else if (*p != ' ' && *p != '+' && *p != '#')  break;   // no meaning for a text
    }

    // Wider than the whole result is as good as the whole result.
    while (*p >= '0' && *p <= '9')
        d.width = juce::jmin (d.width * 10 + (size_t) (*p++ - '0'), bufferSize);

    if (*p == 's' || (*p == '%' && p == percent + 1))
    {
        d.conversion = *p;
        ++p;
    }

    d.end = p;
    return d;
}

void writeField (ByteWriter& out, const Directive& d, const juce::String& argument)
{
    const char* bytes = argument.toRawUTF8();
    const size_t count = argument.getNumBytesAsUTF8();
    const size_t padding = d.width > count ? d.width - count : 0;

    if (d.leftAlign)
    {
        out.put (bytes, count);
        out.repeat (' ', padding);
    }
    else
    {
        out.repeat (d.zeroPad ? '0' : ' ', padding);
        out.put (bytes, count);
    }
}
} // namespace

juce::String MainComponent::formatText (juce::String format, juce::String a1, juce::String a2,
                                        juce::String a3, juce::String a4)
{
    const std::array<const juce::String*, 4> arguments { &a1, &a2, &a3, &a4 };
    size_t nextArgument = 0;
    ByteWriter out;

    for (const char* p = format.toRawUTF8(); *p != 0;)
    {
        if (*p != '%')
        {
            out.put (*p++);
            continue;
        }

        const auto d = parseDirective (p);

        if (d.conversion == 's')
        {
            // A conversion past the fourth argument has nothing to take: empty text.
            const juce::String none;
            writeField (out, d, nextArgument < arguments.size() ? *arguments[nextArgument] : none);
            ++nextArgument;
        }
        else if (d.conversion == '%')
        {
            out.put ('%');
        }
        else
        {
            // Not a conversion of text (or a '%' that ends the format): kept as written.
            out.put (p, (size_t) (d.end - p));
        }

        p = d.end;
    }

    return out.text();
}
