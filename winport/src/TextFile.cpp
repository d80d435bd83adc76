/*
 * Reads one bounded chunk of a file and cuts it at the first newline, so a huge file is never read
 * whole; the trimmed form also drops trailing blanks.
 */
#include "TextFile.h"

#include <algorithm>
#include <fstream>

namespace winport
{
std::optional<std::string> readFirstLine (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    if (! file)
        return std::nullopt;
    std::string text (maxLineLength + 1, '\0');
    file.read (&text[0], static_cast<std::streamsize> (text.size()));
    text.resize (static_cast<size_t> (file.gcount()));

    const auto lineEnd = text.find ('\n');
    // A full chunk with no newline means the line exceeds the limit, e.g. 4097 bytes read.
    if (lineEnd == std::string::npos && text.size() > maxLineLength)
        return std::string();
    text.erase (std::min (lineEnd, text.size()));
    if (! text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

std::string readTrimmedFirstLine (const std::string& path)
{
    std::string line = readFirstLine (path).value_or (std::string());
    const auto end = line.find_last_not_of (" \t\r");
    line.erase (end == std::string::npos ? 0 : end + 1);
    return line;
}
} // namespace winport
