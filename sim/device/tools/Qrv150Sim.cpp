// qrv150-sim: virtual QRV-150 controllers (and other vendors' HID devices) in a
// winport root, served until "quit", end of input, SIGINT or SIGTERM.
#include "qrv150sim/UpdateModel.h"
#include "qrv150sim/VirtualDevice.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
// Runs the qrv150-sim command. It parses the options, then builds a device model and a
// VirtualDevice for each controller and each other-vendor device in a Simulation, and plugs them
// or only creates their nodes. It then runs command lines from standard input until quit, end of
// input, SIGINT or SIGTERM, and at the end unplugs every device and saves the update flash images.
// Each model is a PrintingModel, which prints output reports and may echo them, or an UpdateModel
// with --updater. Command device numbers index Simulation::devices, controllers first.
const char* const usage =
    "usage: qrv150-sim [options]\n"
    "\n"
    "Creates virtual QRV-150 controllers as device nodes of a winport root, plugs them\n"
    "and serves their HID interfaces until \"quit\", the end of standard input, SIGINT or\n"
    "SIGTERM; then unplugs them. To serve without commands (started in the background),\n"
    "keep its standard input open, e.g. from a pipe or `sleep infinity |`.\n"
    "\n"
    "options:\n"
    "  --root DIR          winport root (default: $WINPORT_ROOT, else ${XDG_RUNTIME_DIR:-/tmp}/winport)\n"
    "  --count N           number of controllers, nodes qrv150-00, qrv150-01, ... (0 to 99, default 1)\n"
    "  --revision RRRR     the four characters after REV_ in the hardware ID (default 0102)\n"
    "  --others N          also N HID devices of another vendor, nodes other-00, ... (0 to 99, default 0)\n"
    "  --unplugged         create the nodes but leave them unplugged (\"plug N\" attaches one)\n"
    "  --echo              answer every output report with the same bytes as an input report\n"
    "  --help              this text\n"
    "\n"
    "the firmware update protocol:\n"
    "  --updater           the controllers answer the update commands as a controller does:\n"
    "                      each keeps a 2 MiB flash, checks every command and prints what it\n"
    "                      did (\"update N: ...\") and what broke the protocol (\"violation\")\n"
    "  --version-code CODE the version code it reports, decimal or 0x hex (default 0x20231120)\n"
    "  --version-text TEXT the version text it reports, four characters (default 1.04); code\n"
    "                      and text may break the update program's rules (code bytes above\n"
    "                      their bounds, a text such as 1,05), to play a controller with a bad version\n"
    "  --erased-version    report the version text as FF FF FF FF (the program shows 0.00)\n"
    "  --busy N            busy answers to the polls of each block before it is done (default 1)\n"
    "  --flash-out FILE    save controller 0's flash to FILE at every finish command and at the\n"
    "                      end (controller N's to FILE.N); written whole, then renamed into place\n"
    "\n"
    "commands on standard input, one per line (N: device number in the order listed):\n"
    "  list              devices with their node, HID path and state\n"
    "  plug N | unplug N | remove N   attach, detach, or detach and delete the node\n"
    "  send N XX XX ...  send one input report (hex bytes, report ID first) to N's readers\n"
    "  stall N | resume N   N stops taking output reports (a strict winport write then waits\n"
    "                    until it takes them again or is unplugged) | takes them again\n"
    "  quit              unplug everything and end\n"
    "Without --updater every output report received is printed as \"out N: XX XX ...\".\n"
    "A command that cannot be carried out prints \"error: \" and why.\n";

// Model for devices without --updater: prints each output report as one line tagged with the
// device number and, with --echo, sends the same bytes back as an input report to the device's
// readers.
class PrintingModel : public qrv150sim::DeviceModel
{
public:
    PrintingModel (int deviceNumber, bool echoReports) : number (deviceNumber), echo (echoReports) {}

    void onOutputReport (qrv150sim::VirtualDevice& device, const uint8_t* report, size_t length) override
    {
        std::string line = "out " + std::to_string (number) + ":";
        // Room for a space, two hex digits and the terminating NUL.
        char hex[4];
        for (size_t i = 0; i < length; ++i)
        {
            std::snprintf (hex, sizeof hex, " %02X", report[i]);
            line += hex;
        }
        std::printf ("%s\n", line.c_str());
        // Flushed per report so a program reading through a pipe sees each line at once rather
        // than when the buffer fills.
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
    // Defaults apply to any option not given; parseOptions and takeValue only overwrite fields.
    std::string root = qrv150sim::currentRoot();
    int count = 1;
    int others = 0;
    std::string revision = "0102";
    bool unplugged = false;
    bool echo = false;
    bool updater = false;
    qrv150sim::UpdateModel::Options update;
    std::string flashOut;
};

// Accepts an unsigned decimal number, or hex after a 0x or 0X prefix, no larger than maximum; e.g.
// "0x1F" parses in base 16 to 31, while "0x" alone (only two characters) is parsed as decimal and
// fails at the x.
bool parseNumber (const std::string& text, long maximum, long& value)
{
    // strtoull would accept a sign and negate the value, so signs are rejected here before
    // parsing.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    // errno is cleared so an ERANGE from strtoull on an over-long number can be told apart from an
    // older error.
    errno = 0;
    const unsigned long long parsed = std::strtoull (text.c_str(), &end, hex ? 16 : 10);
    // Any trailing character fails the parse, so "12a" and "1 2" are rejected rather than read as
    // 12 or 1.
    if (*end != '\0' || errno != 0 || parsed > static_cast<unsigned long long> (maximum))
        return false;
    value = static_cast<long> (parsed);
    return true;
}

// Reads the value of option `name` into `options`; an empty result, else why not.
std::string takeValue (const std::string& name, const std::string& value, Options& options)
{
    long number = 0;
    // Parses the value into target (an int or other field), converting from long to the field's
    // own type; returns the message to print when the value is not a number from 0 to maximum.
    const auto range = [&] (long maximum, auto& target) {
        if (! parseNumber (value, maximum, number))
            return name + " takes a number from 0 to " + std::to_string (maximum) + ", not \"" + value + "\"";
        target = static_cast<std::remove_reference_t<decltype (target)>> (number);
        return std::string();
    };
    // --root and --flash-out take any text unchecked; the numeric options are range-checked, and
    // the two four-character options are length-checked.
    if (name == "--root")
        options.root = value;
    else if (name == "--count")
        return range (99, options.count);
    else if (name == "--others")
        return range (99, options.others);
    else if (name == "--busy")
        return range (1000000, options.update.busyPolls);
    else if (name == "--flash-out")
        options.flashOut = value;
    else if (name == "--version-code")
    {
        // 0xFFFFFFFFL is the largest 32-bit value, so the cast below keeps every bit of number.
        if (! parseNumber (value, 0xFFFFFFFFL, number))
            return "--version-code takes a 32-bit number, decimal or 0x hex (0 to 0xFFFFFFFF), not \"" + value + "\"";
        options.update.versionCode = static_cast<uint32_t> (number);
    }
    else if (name == "--revision" || name == "--version-text")
    {
        if (value.size() != 4)
            return name + " takes exactly four characters, not \"" + value + "\" (" + std::to_string (value.size()) + ")";
        (name == "--revision" ? options.revision : options.update.versionText) = value;
    }
    return {};
}

// Sets `done` when the program should end now with the returned status:
// 0 after --help, 1 for a bad argument.
int parseOptions (int argc, char** argv, Options& options, bool& done)
{
    // Options in this list consume the next argument as their value; the flags handled below take
    // none.
    static const std::string withValue[] = { "--root", "--count", "--revision", "--others", "--version-code",
                                             "--version-text", "--busy", "--flash-out" };
    // done starts true so every early return ends the program; it is cleared only after all
    // arguments pass.
    done = true;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        std::string problem;
        if (arg == "--help" || arg == "-h")
        {
            std::fputs (usage, stdout);
            // Help wins over later arguments: they are not checked, and the status is 0.
            return 0;
        }
        if (arg == "--unplugged")
            options.unplugged = true;
        else if (arg == "--echo")
            options.echo = true;
        else if (arg == "--updater")
            options.updater = true;
        else if (arg == "--erased-version")
            options.update.versionTextErased = true;
        else if (std::find (std::begin (withValue), std::end (withValue), arg) == std::end (withValue))
            problem = "unknown option \"" + arg + "\"";
        else if (i + 1 == argc)
            problem = arg + " needs a value";
        else
            problem = takeValue (arg, argv[++i], options);
        if (! problem.empty())
        {
            std::fprintf (stderr, "qrv150-sim: %s (--help lists the options)\n", problem.c_str());
            return 1;
        }
    }
    // Both would answer each output report, so the combination is refused after all arguments are
    // read.
    if (options.echo && options.updater)
    {
        std::fprintf (stderr, "qrv150-sim: --echo and --updater are two ways to answer; give one\n");
        return 1;
    }
    done = false;
    return 0;
}

// Owns the models and devices; models is declared before devices, so on destruction the devices,
// which keep raw pointers to their models, go first.
struct Simulation
{
    std::vector<std::unique_ptr<qrv150sim::DeviceModel>> models;
    std::vector<std::unique_ptr<qrv150sim::VirtualDevice>> devices;
    std::vector<std::string> flashFiles; // per controller that answers updates

    void add (const std::string& root, qrv150sim::DeviceIdentity identity, std::unique_ptr<qrv150sim::DeviceModel> model)
    {
        models.push_back (std::move (model));
        // models.back() is the model pushed just above, so the device's model pointer stays valid
        // as long as the Simulation.
        devices.push_back (std::make_unique<qrv150sim::VirtualDevice> (root, std::move (identity), models.back().get()));
    }

    // The device a command names, or null after printing why there is none.
    qrv150sim::VirtualDevice* device (const std::string& command, std::istringstream& words)
    {
        std::string text;
        words >> text;
        long number = 0;
        // A missing number leaves text empty, which parseNumber rejects; with 3 devices the
        // accepted numbers are 0 to 2.
        if (devices.empty())
            std::printf ("error: there are no devices\n");
        else if (! parseNumber (text, static_cast<long> (devices.size()) - 1, number))
            std::printf ("error: %s takes a device number from 0 to %zu, not \"%s\"\n", command.c_str(), devices.size() - 1, text.c_str());
        else
            return devices[static_cast<size_t> (number)].get();
        return nullptr;
    }

    // Saves each update controller's flash to its file; prints what went wrong.
    void saveFlash()
    {
        // flashFiles gets one entry per controller only with --updater, and controllers are added
        // before other-vendor devices, so index i names the UpdateModel in models[i]; empty
        // entries mean no --flash-out and are skipped.
        for (size_t i = 0; i < flashFiles.size(); ++i)
        {
            std::string error;
            if (! flashFiles[i].empty() && ! static_cast<qrv150sim::UpdateModel&> (*models[i]).saveFlash (flashFiles[i], error))
                std::fprintf (stderr, "qrv150-sim: cannot save the flash to %s: %s\n", flashFiles[i].c_str(), error.c_str());
        }
    }
};

// Builds controller number's UpdateModel from the shared update options; with --flash-out f,
// controller 0 saves to f and controller 2 to f.2, and that name is also stored in flashFile for
// the final save.
std::unique_ptr<qrv150sim::DeviceModel> updateModel (const Options& options, int number, std::string& flashFile)
{
    auto settings = options.update;
    if (! options.flashOut.empty())
        flashFile = number == 0 ? options.flashOut : options.flashOut + "." + std::to_string (number);
    settings.flashFileOnFinish = flashFile;
    // The event callback prefixes each line with the controller number and flushes so readers of
    // the output see it at once.
    settings.onEvent = [number] (const std::string& line) {
        std::printf ("update %d: %s\n", number, line.c_str());
        std::fflush (stdout);
    };
    return std::make_unique<qrv150sim::UpdateModel> (std::move (settings));
}

void sendHex (qrv150sim::VirtualDevice& device, std::istringstream& words)
{
    std::vector<uint8_t> report;
    for (std::string byte; words >> byte;)
    {
        long value = 0;
        // Prefixing 0x forces hex parsing; the size check rejects padded forms such as 0FF, which
        // parse to 255 but are three characters.
        if (! parseNumber ("0x" + byte, 0xFF, value) || byte.size() > 2)
        {
            std::printf ("error: \"%s\" is not a hex byte (00 to FF)\n", byte.c_str());
            // One bad byte aborts the whole report, so nothing is sent.
            return;
        }
        report.push_back (static_cast<uint8_t> (value));
    }
    if (report.empty())
        std::printf ("error: send takes the report's bytes in hex after the device number\n");
    else
        std::printf ("sent to %zu reader(s)\n", device.sendInputReport (report));
}

// Runs one command line; false on "quit".
bool runCommand (Simulation& sim, const std::string& line)
{
    std::istringstream words (line);
    std::string command;
    words >> command;
    // A blank line, including the empty remainder passed at end of input, does nothing.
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
    else if (command != "plug" && command != "unplug" && command != "remove" && command != "send"
             && command != "stall" && command != "resume")
        std::printf ("error: unknown command \"%s\"; the commands are list, plug N, unplug N, remove N, send N XX ..., "
                     "stall N, resume N, quit\n",
                     command.c_str());
    else if (auto* device = sim.device (command, words))
    {
        // A plug that succeeds falls through to the last branch, where none of the inner tests
        // match, and prints ok.
        if (command == "plug" && ! device->plug())
            std::printf ("error: cannot plug %s: %s\n", device->identity().nodeName.c_str(), device->plugError().c_str());
        else if (command == "send")
            sendHex (*device, words);
        else
        {
            if (command == "unplug")
                device->unplug();
            else if (command == "remove")
                device->removeNode();
            else if (command == "stall" || command == "resume")
                device->setTakingReports (command == "resume");
            std::printf ("ok\n");
        }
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
    // The returned descriptor becomes readable when one of the blocked signals arrives, which lets
    // poll wait on signals and standard input together.
    return signalfd (-1, &signals, SFD_CLOEXEC);
}

// Runs commands until "quit", the end of input or a stop signal.
void serveUntilQuit (Simulation& sim, int signalFd)
{
    std::string pending;
    for (;;)
    {
        pollfd watched[2] = { { signalFd, POLLIN, 0 }, { STDIN_FILENO, POLLIN, 0 } };
        // A failed poll, such as one interrupted, is retried.
        if (::poll (watched, 2, -1) < 0)
            continue;
        // A stop signal is checked before input, so it ends serving even when input is also
        // waiting.
        if (watched[0].revents != 0)
            return;
        if (watched[1].revents == 0)
            continue;
        char chunk[4096];
        const ssize_t length = ::read (STDIN_FILENO, chunk, sizeof chunk);
        // Zero is the end of input; a read error also ends serving the same way.
        if (length <= 0)
        {
            runCommand (sim, pending); // a last line without its line feed
            return;
        }
        pending.append (chunk, static_cast<size_t> (length));
        // Each complete line is run in order; any text after the last line feed stays in pending
        // for the next read.
        for (size_t end; (end = pending.find ('\n')) != std::string::npos;)
        {
            const std::string line = pending.substr (0, end);
            pending.erase (0, end + 1);
            if (! runCommand (sim, line))
                return;
        }
    }
}

// Creates (--unplugged) or plugs every device; false after saying which failed and why.
bool attachAll (Simulation& sim, const Options& options)
{
    // Stops at the first device that fails; the devices before it stay created or plugged.
    for (auto& device : sim.devices)
        if (! (options.unplugged ? device->createNode() : device->plug()))
        {
            std::fprintf (stderr, "qrv150-sim: cannot %s %s: %s\n", options.unplugged ? "create" : "plug",
                          device->identity().nodeName.c_str(), device->plugError().c_str());
            return false;
        }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    bool done = false;
    const int status = parseOptions (argc, argv, options, done);
    // Help and argument errors end here, before signals are blocked or any device exists.
    if (done)
        return status;

    // Must run before any VirtualDevice is created or plugged, so their threads start with the
    // signals blocked.
    const int signalFd = blockStopSignals();
    Simulation sim;
    for (int i = 0; i < options.count; ++i)
    {
        std::unique_ptr<qrv150sim::DeviceModel> model;
        if (options.updater)
            model = updateModel (options, i, sim.flashFiles.emplace_back());
        else
            model = std::make_unique<PrintingModel> (i, options.echo);
        sim.add (options.root, qrv150sim::controllerIdentity (i, options.revision), std::move (model));
    }
    for (int i = 0; i < options.others; ++i)
        sim.add (options.root, qrv150sim::otherVendorIdentity (i),
                 std::make_unique<PrintingModel> (static_cast<int> (sim.devices.size()), options.echo));

    if (! attachAll (sim, options))
        return 1;
    // Printed once every device is attached, so a controlling program can wait for this line
    // before sending commands.
    std::printf ("ready\n");
    std::fflush (stdout);
    serveUntilQuit (sim, signalFd);
    // Every device is unplugged before the flash is saved, so the saved images follow the last
    // report each update controller received.
    for (auto& device : sim.devices)
        device->unplug();
    sim.saveFlash();
    return 0;
}
