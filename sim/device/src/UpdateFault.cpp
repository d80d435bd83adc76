/*
 * Builds a short log line from a fault: its kind, the value or delay for the kinds that carry one,
 * the operation name and the occurrence.
 */
#include "qrv150sim/UpdateFault.h"

#include <cstdio>

namespace qrv150sim
{
std::string UpdateFault::describe() const
{
    // The detail stays empty for kinds without a value; for example, an errorStatus with code 3 at
    // the second data command gives "error code 3 at data #2".
    char detail[48] = "";
    const char* what = "";
    switch (kind)
    {
        case Kind::noReply: what = "no reply"; break;
        case Kind::wrongEcho: what = "wrong echo"; break;
        case Kind::errorStatus: what = "error"; std::snprintf (detail, sizeof detail, " code %u", value); break;
        case Kind::otherStatus: what = "status"; std::snprintf (detail, sizeof detail, " 0x%02X", value); break;
        case Kind::busyForever: what = "busy forever"; break;
        case Kind::unplug: what = "unplug"; break;
        case Kind::delayedReply:
            what = "reply delayed";
            // The count goes through long long so that %lld matches whatever type the duration's
            // count uses.
            std::snprintf (detail, sizeof detail, " %lld ms", static_cast<long long> (delay.count()));
            break;
    }
    return std::string (what) + detail + " at " + update::opName (op) + " #" + std::to_string (occurrence);
}
} // namespace qrv150sim
