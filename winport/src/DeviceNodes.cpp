/*
 * Reads the node folders below a root's devices/ folder and turns two readings of them into
 * device-interface arrival and removal events. listNodeFolders gives sorted folder names,
 * isNodePresent and readNodeInterfaces read one node, and readPresentNode joins the two.
 * interfaceEventsBetween walks two name-ordered maps of present nodes together and emits, per
 * node, removals, arrivals or the changes of each interface path.
 */
#include "DeviceNodes.h"

#include "TextFile.h"

#include <dbt.h>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace winport
{
const GUID hidInterfaceClass = { 0x4D1E55B2, 0xF16F, 0x11CF, { 0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30 } };
const GUID usbDeviceInterfaceClass = { 0xA5DCBF10, 0x6530, 0x11D2, { 0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED } };

namespace
{
// stat follows symbolic links, so a link to a folder counts as a folder; any stat failure counts
// as not one.
bool isFolder (const std::string& path)
{
    struct stat info {};
    return stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}
} // namespace

void addInterfaceEvents (std::vector<DeviceInterfaceEvent>& events, WPARAM event, const PresentNode& node)
{
    // An empty path adds no event, so a node with neither path adds nothing.
    if (! node.usbPath.empty())
        events.push_back ({ event, usbDeviceInterfaceClass, node.usbPath });
    if (! node.hidPath.empty())
        events.push_back ({ event, hidInterfaceClass, node.hidPath });
}

namespace
{
// A node present in both readings whose interfaces changed: the HID interface of a
// USB device arrives after the device itself, and may go before it.
void addChangedInterfaceEvents (std::vector<DeviceInterfaceEvent>& events, const PresentNode& before, const PresentNode& after)
{
    // An unchanged path adds nothing; a changed one adds the old path's removal before the new
    // one's arrival, e.g. a HID path going from empty to "x" adds only the arrival of "x".
    const auto change = [&events] (const GUID& interfaceClass, const std::string& was, const std::string& is) {
        if (was == is)
            return;
        if (! was.empty())
            events.push_back ({ DBT_DEVICEREMOVECOMPLETE, interfaceClass, was });
        if (! is.empty())
            events.push_back ({ DBT_DEVICEARRIVAL, interfaceClass, is });
    };
    change (usbDeviceInterfaceClass, before.usbPath, after.usbPath);
    change (hidInterfaceClass, before.hidPath, after.hidPath);
}
} // namespace

std::vector<std::string> listNodeFolders (const std::string& devicesFolder)
{
    std::vector<std::string> names;
    DIR* folder = opendir (devicesFolder.c_str());
    if (folder == nullptr)
        return names;

    // Plain files and the "." and ".." entries are skipped; a missing or unreadable folder yields
    // an empty list.
    while (const dirent* entry = readdir (folder))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && isFolder (devicesFolder + "/" + name))
            names.push_back (name);
    }
    closedir (folder);
    // readdir gives no order, so the names are sorted here.
    std::sort (names.begin(), names.end());
    return names;
}

PresentNode readNodeInterfaces (const std::string& nodeFolder)
{
    return PresentNode { readTrimmedFirstLine (nodeFolder + "/usb-path"), readTrimmedFirstLine (nodeFolder + "/hid/path") };
}

bool isNodePresent (const std::string& nodeFolder)
{
    struct stat info {};
    // Only existence matters: the file is never read, and a failed stat for any reason counts as
    // absent.
    return stat ((nodeFolder + "/present").c_str(), &info) == 0;
}

std::optional<PresentNode> readPresentNode (const std::string& nodeFolder)
{
    if (! isNodePresent (nodeFolder))
        return std::nullopt;
    return readNodeInterfaces (nodeFolder);
}

std::vector<DeviceInterfaceEvent> interfaceEventsBetween (const PresentNodes& before, const PresentNodes& after)
{
    std::vector<DeviceInterfaceEvent> events;
    auto old = before.begin();
    auto now = after.begin();
    // Both maps are sorted by name, so each step takes the smaller name, or both when equal; e.g.
    // before {a, b} and after {b, c} gives a's removal, b's changes, then c's arrival.
    while (old != before.end() || now != after.end())
    {
        if (now == after.end() || (old != before.end() && old->first < now->first))
            addInterfaceEvents (events, DBT_DEVICEREMOVECOMPLETE, (old++)->second);
        else if (old == before.end() || now->first < old->first)
            addInterfaceEvents (events, DBT_DEVICEARRIVAL, (now++)->second);
        else
            addChangedInterfaceEvents (events, (old++)->second, (now++)->second);
    }
    return events;
}
} // namespace winport
