// A whole update, from Start to the finish command, through the real main component,
// library, winport and a virtual controller that answers every command at once (and
// reports each block done at its first poll). Reports the wall time, the exchanges,
// the time per exchange beside a raw winport write-and-read measured in the same run,
// the system calls per exchange over all threads (with --strace, through strace -f -c
// attached for the transfer only), and the resident memory at every block.
//
//   update_bench [--strace] [--equal-codes]

#include "HidCtrl.h"
#include "support/ComponentHost.h"
#include "support/ReaderProbe.h"

#include <qrv150sim/UpdateModel.h>
#include <qrv150sim/VirtualDevice.h>

#include <hidsdi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

long residentKiB (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::atol (line.c_str() + std::strlen (field));
    return -1;
}

// strace -f -c attached to this process (every thread) until stop().
class SyscallCounter
{
public:
    bool start (const std::string& outputFile)
    {
        output = outputFile;
        const auto self = std::to_string (getpid());
        child = fork();
        if (child == 0)
        {
            execlp ("strace", "strace", "-f", "-c", "-o", output.c_str(), "-p", self.c_str(), (char*) nullptr);
            _exit (127);
        }
        std::this_thread::sleep_for (1s); // attaching to every thread takes a moment
        return child > 0;
    }

    // Total calls from strace's summary; -1 when it gave none.
    long stop()
    {
        kill (child, SIGINT);
        int status = 0;
        waitpid (child, &status, 0);
        std::ifstream summary (output);
        std::string line;
        while (std::getline (summary, line))
        {
            if (line.find ("total") != std::string::npos)
            {
                std::istringstream fields (line);
                double percent = 0, seconds = 0;
                long usecs = 0, calls = 0;
                fields >> percent >> seconds >> usecs >> calls;
                return calls;
            }
        }
        return -1;
    }

    std::string output;
    pid_t child = -1;
};

class EchoModel : public qrv150sim::DeviceModel
{
public:
    void onOutputReport (qrv150sim::VirtualDevice& device, const uint8_t* report, size_t length) override
    {
        device.sendInputReport (report, length);
    }
};

// Median microseconds of one 65-byte write and its 65-byte reply read on one open
// handle: winport and the virtual device alone, no library, no threads of ours.
double rawExchangeMicros (const std::string& root, int runs)
{
    EchoModel echo;
    auto identity = qrv150sim::controllerIdentity (7);
    qrv150sim::VirtualDevice device (root, identity, &echo);
    if (! device.plug())
        return -1;

    HANDLE h = CreateFileA (device.hidPath().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;

    std::vector<double> micros;
    uint8_t out[65] = { 0, 0xF0, 0x01 }, in[65] = {};
    for (int i = 0; i < runs + 100; ++i)
    {
        DWORD done = 0;
        const auto start = Clock::now();
        WriteFile (h, out, sizeof (out), &done, nullptr);
        ReadFile (h, in, sizeof (in), &done, nullptr);
        if (i >= 100)
            micros.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
    }
    CloseHandle (h);
    std::sort (micros.begin(), micros.end());
    return micros[micros.size() / 2];
}

void printHelp()
{
    std::printf ("update_bench [--strace] [--equal-codes]\n"
                 "  Runs one whole update (Start to the finish command) through the program's main\n"
                 "  component against a virtual controller that answers at once, and prints the wall\n"
                 "  time, the exchanges, microseconds per exchange beside a raw winport exchange,\n"
                 "  and resident memory at every block.\n"
                 "  --strace       also count system calls of all threads during the transfer\n"
                 "                 (needs strace; attaches to this process)\n"
                 "  --equal-codes  the controller's version code equals the file's (11 blocks, not 16)\n");
}
} // namespace

int main (int argc, char** argv)
{
    bool countSyscalls = false, equalCodes = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--strace")
            countSyscalls = true;
        else if (arg == "--equal-codes")
            equalCodes = true;
        else
        {
            printHelp();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    ComponentHost host;
    qrv150sim::UpdateModel::Options options;
    options.versionCode = equalCodes ? 0x20240615 : 0x20231120;
    options.busyPolls = 0;
    qrv150sim::UpdateModel model (options);
    host.folder.write ("qrv150__v105.bin", updatefile::makeUpdateFileImage ({}));
    qrv150sim::VirtualDevice controller (host.root.path(), qrv150sim::controllerIdentity (0), &model);

    if (! controller.plug()
        || ! host.messageThread->waitFor ([&] { return host.component->hidCtrl->connected.load() == 1; })
        || ! waitForLibraryReader (*host.messageThread, controller, 0))
    {
        std::fprintf (stderr, "update_bench: the program did not find the virtual controller\n");
        return 1;
    }

    host.clickOk();
    if (! host.waitForState (stateReady))
    {
        std::fprintf (stderr, "update_bench: no version screen (state 0x%x)\n", host.component->state.load());
        return 1;
    }

    const double rawMicros = rawExchangeMicros (host.root.path(), 5000);

    SyscallCounter syscalls;
    if (countSyscalls && ! syscalls.start (host.folder.folder.getChildFile ("strace.txt").getFullPathName().toStdString()))
        return 1;

    // Resident memory at every block the controller completes.
    std::vector<long> rssAtBlock;
    std::atomic<bool> sampling { true };
    std::thread sampler ([&]
    {
        size_t seen = 0;
        while (sampling)
        {
            if (model.blocksWritten() > seen)
            {
                seen = model.blocksWritten();
                rssAtBlock.push_back (residentKiB ("VmRSS:"));
            }
            std::this_thread::sleep_for (2ms);
        }
    });

    const auto before = model.commandCount();
    const auto start = Clock::now();
    host.clickOk();
    const bool finished = model.waitForFinish (600s);
    const double seconds = std::chrono::duration<double> (Clock::now() - start).count();
    const auto exchanges = model.commandCount() - before - 1; // the finish command awaits no reply
    const long calls = countSyscalls ? syscalls.stop() : -1;
    sampling = false;
    sampler.join();

    if (! finished)
    {
        std::fprintf (stderr, "update_bench: the update did not finish (state 0x%x)\n", host.component->state.load());
        return 1;
    }

    const auto blocks = model.blocksWritten();
    const double pollPauses = (double) blocks * 0.100; // one 100 ms pause before each block's poll
    std::printf ("whole update, %s version codes: %zu blocks\n", equalCodes ? "equal" : "different", blocks);
    std::printf ("  wall time Start to finish: %.2f s (of which %.1f s the poll pauses)\n", seconds, pollPauses);
    std::printf ("  exchanges: %zu\n", exchanges);
    std::printf ("  per exchange: %.1f us; raw winport write+read on one handle, same run: %.1f us (ratio %.1f)\n",
                 (seconds - pollPauses) * 1e6 / (double) exchanges, rawMicros,
                 (seconds - pollPauses) * 1e6 / (double) exchanges / rawMicros);
    if (calls >= 0)
        std::printf ("  system calls, all threads, during the transfer: %ld, %.1f per exchange\n", calls,
                     (double) calls / (double) exchanges);
    if (! rssAtBlock.empty())
        std::printf ("  resident memory: %ld KiB after the first block, %ld KiB after the last, peak %ld KiB\n",
                     rssAtBlock.front(), rssAtBlock.back(), residentKiB ("VmHWM:"));
    return 0;
}
