/*
 * Turns an update protocol operation code into a readable name, and any code outside the name
 * table into its hex value.
 */
#include "qrv150sim/UpdateProtocol.h"

#include <cstdio>

namespace qrv150sim::update
{
std::string opName (uint8_t op)
{
    static const char* const names[opCount] = { "handshake", "version query", "begin-block", "data", "checksum",
                                                "poll", "finish", "last-packet count", "erase", "abort" };
    if (op < opCount)
        return names[op];
    // Sixteen bytes easily hold the longest text, "op 0xFF", with its terminator.
    char text[16];
    std::snprintf (text, sizeof text, "op 0x%02X", op);
    return text;
}
} // namespace qrv150sim::update
