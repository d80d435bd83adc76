// Feeds arbitrary input reports, one after another, to the library's classification of
// input payloads: what is announced, with which lParam, and what becomes the last
// command must follow the classes of the payload's first byte.
#include "InputClassification.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t reportBytes = 65; // the report ID, then the 64-byte payload

void check (bool holds)
{
    if (! holds)
        std::abort();
}

enum class Class { never, always, whenChanged, command };

Class classOf (uint8_t kind)
{
    if (kind == 0x18)
        return Class::command;
    if (kind == 0x19 || kind >= 0xF0)
        return Class::always;
    if (kind >= 0x10 && kind <= 0x17)
        return Class::whenChanged;
    return Class::never;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::array<uint8_t, 64> previous {};
    for (size_t at = 0; at < size; at += reportBytes)
    {
        // A last, short report is padded with zeros, as the device's would be.
        std::array<uint8_t, reportBytes> report {};
        std::memcpy (report.data(), data + at, std::min (reportBytes, size - at));
        const uint8_t* payload = report.data() + 1;

        const InputAnnouncement announcement = ClassifyInput (previous.data(), payload, previous.size());
        const bool changed = std::memcmp (previous.data(), payload, previous.size()) != 0;
        switch (classOf (payload[0]))
        {
            case Class::never: check (! announcement.post); break;
            case Class::always: check (announcement.post); break;
            case Class::whenChanged: check (announcement.post == changed); break;
            case Class::command: check (announcement.post && announcement.value == payload[3]); break;
        }
        check (announcement.command == (payload[0] == 0x18));
        check (announcement.command || announcement.value == 0);
        std::memcpy (previous.data(), payload, previous.size());
    }
    return 0;
}
