// qrv150-sim: virtual QRV-150 controllers (and other vendors' HID devices) in a
// winport root, served until "quit", SIGINT or SIGTERM.
#include "qrv150sim/VirtualDevice.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char* const usage =
    "usage: qrv150-sim [options]\n"
    "\n"
    "Creates virtual QRV-150 controllers as device nodes of a winport root, plugs them\n"
    "and serves their HID interfaces until \"quit\", SIGINT or SIGTERM; then unplugs them.\n"
    "\n"
    "options:\n"
    "  --root DIR        winport root (default: $WINPORT_ROOT, else ${XDG_RUNTIME_DIR:-/tmp}/winport)\n"
    "  --count N         number of controllers, nodes qrv150-00, qrv150-01, ... (default 1)\n"
    "  --revision RRRR   the four characters after REV_ in the hardware ID (default 0102)\n"
    "  --others N        also N HID devices of another vendor, nodes other-00, ... (default 0)\n"
    "  --unplugged       create the nodes but leave them unplugged\n"
    "  --echo            answer every output report with the same bytes as an input report\n"
    "  --help            this text\n"
    "\n"
    "commands on standard input, one per line (N: device number in the order listed):\n"
    "  list              devices with their node, HID path and state\n"
    "  plug N | unplug N | remove N   attach, detach, or detach and delete the node\n"
    "  send N XX XX ...  send one input report (hex bytes, report ID first) to N's readers\n"
    "  quit              unplug everything and end\n"
    "Every output report received is printed as \"out N: XX XX ...\".\n";

class PrintingModel : public qrv150sim::DeviceModel
{
public:
    PrintingModel (int deviceNumber, bool echoReports) : number (deviceNumber), echo (echoReports) {}

    void onOutputReport (qrv150sim::VirtualDevice& device, const uint8_t* report, size_t length) override
    {
        std::string line = "out " + std::to_string (number) + ":";
        char hex[4];
        for (size_t i = 0; i < length; ++i)
        {
            std::snprintf (hex, sizeof hex, " %02X", report[i]);
            line += hex;
        }
        std::printf ("%s\n", line.c_str());
        std::fflush (stdout);
        if (echo)
            device.sendInputReport (report, length);
    }

private:
    const int number;
    const bool echo;
};

struct Options
{
    std::string root = qrv150sim::currentRoot();
    int count = 1;
    int others = 0;
    std::string revision = "0102";
    bool unplugged = false;
    bool echo = false;
};

bool parseCount (const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol (text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > 99)
        return false;
    value = static_cast<int> (parsed);
    return true;
}

// Sets `done` when the program should end now with the returned status:
// 0 after --help, 1 for a bad argument.
int parseOptions (int argc, char** argv, Options& options, bool& done)
{
    done = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h")
        {
            std::fputs (usage, stdout);
            done = true;
            return 0;
        }
        if (arg == "--unplugged")
            options.unplugged = true;
        else if (arg == "--echo")
            options.echo = true;
        else if (arg == "--root" && hasValue)
            options.root = argv[++i];
        else if (arg == "--revision" && hasValue && std::string (argv[i + 1]).size() == 4)
            options.revision = argv[++i];
        else if (arg == "--count" && hasValue && parseCount (argv[i + 1], options.count))
            ++i;
        else if (arg == "--others" && hasValue && parseCount (argv[i + 1], options.others))
            ++i;
        else
        {
            std::fprintf (stderr, "qrv150-sim: bad argument \"%s\"\n\n%s", arg.c_str(), usage);
            done = true;
            return 1;
        }
    }
    return 0;
}

struct Simulation
{
    std::vector<std::unique_ptr<PrintingModel>> models;
    std::vector<std::unique_ptr<qrv150sim::VirtualDevice>> devices;

    void add (const std::string& root, qrv150sim::DeviceIdentity identity, bool echo)
    {
        models.push_back (std::make_unique<PrintingModel> (static_cast<int> (devices.size()), echo));
        devices.push_back (std::make_unique<qrv150sim::VirtualDevice> (root, std::move (identity), models.back().get()));
    }

    qrv150sim::VirtualDevice* device (std::istringstream& words)
    {
        size_t number = 0;
        if (! (words >> number) || number >= devices.size())
            return nullptr;
        return devices[number].get();
    }
};

bool sendHex (qrv150sim::VirtualDevice& device, std::istringstream& words)
{
    std::vector<uint8_t> report;
    for (std::string byte; words >> byte;)
    {
        char* end = nullptr;
        const unsigned long value = std::strtoul (byte.c_str(), &end, 16);
        if (*end != '\0' || value > 0xFF)
            return false;
        report.push_back (static_cast<uint8_t> (value));
    }
    if (report.empty())
        return false;
    std::printf ("sent to %zu reader(s)\n", device.sendInputReport (report));
    return true;
}

// Runs one command line; false on "quit".
bool runCommand (Simulation& sim, const std::string& line)
{
    std::istringstream words (line);
    std::string command;
    words >> command;
    if (command.empty())
        return true;
    if (command == "quit")
        return false;
    if (command == "list")
    {
        for (size_t i = 0; i < sim.devices.size(); ++i)
            std::printf ("%zu %s %s %s\n", i, sim.devices[i]->identity().nodeName.c_str(),
                         sim.devices[i]->hidPath().c_str(), sim.devices[i]->isPlugged() ? "plugged" : "unplugged");
    }
    else
    {
        auto* device = sim.device (words);
        bool ok = device != nullptr;
        if (ok && command == "plug")
            ok = device->plug();
        else if (ok && command == "unplug")
            device->unplug();
        else if (ok && command == "remove")
            device->removeNode();
        else if (ok && command == "send")
            ok = sendHex (*device, words);
        else
            ok = false;
        std::printf ("%s\n", ok ? "ok" : "error");
    }
    std::fflush (stdout);
    return true;
}

// SIGINT and SIGTERM blocked in every thread, read from a descriptor instead;
// called before any device thread starts, so the threads inherit the mask.
int blockStopSignals()
{
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
    return signalfd (-1, &signals, SFD_CLOEXEC);
}

void serveUntilQuit (Simulation& sim, int signalFd)
{

    bool readingInput = true;
    std::string pending;
    for (;;)
    {
        pollfd watched[2] = { { signalFd, POLLIN, 0 }, { readingInput ? STDIN_FILENO : -1, POLLIN, 0 } };
        if (::poll (watched, 2, -1) < 0)
            continue;
        if (watched[0].revents != 0)
            return;
        if (watched[1].revents == 0)
            continue;
        char chunk[4096];
        const ssize_t length = ::read (STDIN_FILENO, chunk, sizeof chunk);
        if (length <= 0)
        {
            readingInput = false; // no more commands: serve until a signal
            continue;
        }
        pending.append (chunk, static_cast<size_t> (length));
        for (size_t end; (end = pending.find ('\n')) != std::string::npos;)
        {
            const std::string line = pending.substr (0, end);
            pending.erase (0, end + 1);
            if (! runCommand (sim, line))
                return;
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    bool done = false;
    const int status = parseOptions (argc, argv, options, done);
    if (done)
        return status;

    const int signalFd = blockStopSignals();
    Simulation sim;
    for (int i = 0; i < options.count; ++i)
        sim.add (options.root, qrv150sim::controllerIdentity (i, options.revision), options.echo);
    for (int i = 0; i < options.others; ++i)
        sim.add (options.root, qrv150sim::otherVendorIdentity (i), options.echo);

    for (auto& device : sim.devices)
        if (! options.unplugged && ! device->plug())
        {
            std::fprintf (stderr, "qrv150-sim: cannot plug %s in %s\n", device->identity().nodeName.c_str(), options.root.c_str());
            return 1;
        }
    std::printf ("ready\n");
    std::fflush (stdout);
    serveUntilQuit (sim, signalFd);
    return 0;
}
