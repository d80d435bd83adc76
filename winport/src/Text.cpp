// The two text helpers of user32: CharUpperA and wsprintfA. Text is treated as
// ASCII; UTF-16 arguments of wsprintfA ("%ws", "%ls", "%S") become UTF-8.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// wsprintfA never writes more than this many bytes, the terminating NUL included.
constexpr size_t wsprintfLimit = 1024;

// Only ASCII a to z change; every other byte, high ones included, stays as it is.
char upper (char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char> (c - 'a' + 'A') : c;
}

// Picks one to four bytes by the code point's range; e.g. 0xE9 gives 0xC3 0xA9.
void appendUtf8 (std::string& out, uint32_t code)
{
    if (code < 0x80)
        out += static_cast<char> (code);
    else if (code < 0x800)
    {
        out += static_cast<char> (0xC0 | (code >> 6));
        out += static_cast<char> (0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        out += static_cast<char> (0xE0 | (code >> 12));
        out += static_cast<char> (0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (code & 0x3F));
    }
    else
    {
        out += static_cast<char> (0xF0 | (code >> 18));
        out += static_cast<char> (0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char> (0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (code & 0x3F));
    }
}

std::string narrowFromWide (const WCHAR* text, int precision)
{
    std::string out;
    if (text == nullptr)
        return "(null)";
    // Precision counts UTF-16 units read, not bytes written; a negative one means no limit.
    for (size_t i = 0; text[i] != 0 && (precision < 0 || static_cast<int> (i) < precision); ++i)
    {
        uint32_t code = text[i];
        // A high surrogate followed by a low one joins into one code point, e.g. 0xD83D 0xDE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600; a lone surrogate is encoded as it stands.
        // Reading text[i + 1] stays in bounds because text[i] is not the terminator.
        if (code >= 0xD800 && code < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
        {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8 (out, code);
    }
    return out;
}

// One parsed conversion: precision -1 means none was given, and wide marks UTF-16 arguments.
struct Conversion
{
    std::string flags;
    int width = 0;
    int precision = -1;
    bool wide = false;
    bool longSize = false;
    char type = 0;
};

// Reads the part of a conversion after '%'; returns the character after it.
const char* parseConversion (const char* p, Conversion& c)
{
    // Flags come before width, so in %05d the '0' is a flag and the width is 5.
    while (*p == '-' || *p == '0' || *p == '#')
        c.flags += *p++;
    while (*p >= '0' && *p <= '9')
        c.width = c.width * 10 + (*p++ - '0');
    if (*p == '.')
    {
        c.precision = 0;
        ++p;
        while (*p >= '0' && *p <= '9')
            c.precision = c.precision * 10 + (*p++ - '0');
    }
    // Both 'w' and 'l' set long size, which turns 's' and 'c' wide below; 'h' is skipped, so %hs
    // stays narrow.
    if (*p == 'w' || *p == 'l')
    {
        c.wide = *p == 'w';
        c.longSize = true;
        ++p;
    }
    else if (*p == 'h')
        ++p;
    c.type = *p;
    if ((c.type == 's' || c.type == 'c') && c.longSize)
        c.wide = true;
    if (c.type == 'S' || c.type == 'C')
        c.wide = true;
    // The terminating NUL is not stepped over, so the caller sees type '\0' and stops instead of
    // reading past the format.
    return *p == '\0' ? p : p + 1;
}

std::string pad (std::string text, const Conversion& c)
{
    // Fill is always blanks, on the right under the '-' flag; a '0' flag has effect only for
    // numbers, through snprintf.
    if (static_cast<int> (text.size()) < c.width)
    {
        const std::string fill (static_cast<size_t> (c.width) - text.size(), ' ');
        text = c.flags.find ('-') != std::string::npos ? text + fill : fill + text;
    }
    return text;
}

std::string formatNumber (const Conversion& c, va_list& args)
{
    // Rebuilds a printf spec from the parsed flags, width and precision; the size prefix is
    // dropped and each number is read as an int-sized argument.
    std::string spec = "%" + c.flags;
    if (c.width > 0)
        spec += std::to_string (c.width);
    if (c.precision >= 0)
        spec += "." + std::to_string (c.precision);
    char buffer[64];
    const char type = c.type == 'i' ? 'd' : c.type;
    if (type == 'd')
        std::snprintf (buffer, sizeof buffer, (spec + "d").c_str(), va_arg (args, int));
    else
        std::snprintf (buffer, sizeof buffer, (spec + type).c_str(), va_arg (args, unsigned int));
    return buffer;
}

std::string formatOne (const Conversion& c, va_list& args)
{
    switch (c.type)
    {
        case 'd': case 'i': case 'u': case 'x': case 'X':
            return formatNumber (c, args);
        case 'c': case 'C':
        {
            const unsigned value = va_arg (args, unsigned int);
            std::string text;
            // Only the low 16 bits of a wide character count before it becomes UTF-8.
            if (c.wide)
                appendUtf8 (text, value & 0xFFFF);
            else
                text = std::string (1, static_cast<char> (value));
            return pad (text, c);
        }
        case 's': case 'S':
        {
            if (c.wide)
                return pad (narrowFromWide (va_arg (args, const WCHAR*), c.precision), c);
            const char* text = va_arg (args, const char*);
            std::string s = text == nullptr ? "(null)" : text;
            if (c.precision >= 0 && static_cast<int> (s.size()) > c.precision)
                s.resize (static_cast<size_t> (c.precision));
            return pad (s, c);
        }
        default:
            return std::string (1, c.type); // unknown: the character itself, as wsprintf does
    }
}
} // namespace

WINPORT_API LPSTR WINAPI CharUpperA (LPSTR lpsz)
{
    const auto value = reinterpret_cast<uintptr_t> (lpsz);
    if (value < 0x10000) // a single character in the low word
        return reinterpret_cast<LPSTR> (static_cast<uintptr_t> (static_cast<unsigned char> (upper (static_cast<char> (value)))));
    for (char* p = lpsz; *p != '\0'; ++p)
        *p = upper (*p);
    return lpsz;
}

WINPORT_API int __cdecl wsprintfA (LPSTR buffer, LPCSTR format, ...)
{
    if (buffer == nullptr || format == nullptr)
        return 0;
    va_list args;
    va_start (args, format);
    std::string out;
    for (const char* p = format; *p != '\0';)
    {
        if (*p != '%')
        {
            out += *p++;
            continue;
        }
        Conversion c;
        p = parseConversion (p + 1, c);
        // A lone '%' at the end of the format ends the output there.
        if (c.type == '\0')
            break;
        // %% writes one percent sign and takes no argument.
        out += c.type == '%' ? std::string ("%") : formatOne (c, args);
    }
    va_end (args);
    // Everything is formatted first and then cut to 1023 characters, so the buffer receives at
    // most 1024 bytes with the NUL, and the count returned is the cut length.
    if (out.size() > wsprintfLimit - 1)
        out.resize (wsprintfLimit - 1);
    std::memcpy (buffer, out.c_str(), out.size() + 1);
    return static_cast<int> (out.size());
}
