// A whole update, from Start to the finish command, through the real main component,
// library and winport, against the simulator's controller in a process of its own
// (qrv150-sim --updater: it answers every command at once and reports each block done
// at its first poll). Reports the wall time, the exchanges, the time per exchange
// beside a raw winport write-and-read measured in the same run, the system calls per
// exchange over all threads of both processes (with --strace, through strace -f -c
// attached for the transfer only), and this process's resident memory at every block:
// the controller's memory is the simulator's, not the program's.
//
//   update_bench [--strace] [--equal-codes]

#include "HidCtrl.h"
#include "UpdateProtocol.h"
#include "support/ComponentHost.h"
#include "support/ReaderProbe.h"

#include <qrv150sim/VirtualDevice.h>

#include <hidsdi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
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
#include <utility>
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

// strace -f -c attached to this process and the simulator (every thread) until stop().
class SyscallCounter
{
public:
    bool start (const std::string& outputFile, pid_t other)
    {
        output = outputFile;
        const auto self = std::to_string (getpid());
        const auto peer = std::to_string (other);
        child = fork();
        if (child == 0)
        {
            execlp ("strace", "strace", "-f", "-c", "-S", "calls", "-o", output.c_str(), "-p", self.c_str(), "-p", peer.c_str(),
                    (char*) nullptr);
            _exit (127);
        }
        std::this_thread::sleep_for (1s); // attaching to every thread takes a moment
        return child > 0;
    }

    // Total calls from strace's summary; -1 when it gave none. Fills `busiest` with
    // the calls made most often, most first.
    long stop()
    {
        kill (child, SIGINT);
        int status = 0;
        waitpid (child, &status, 0);
        std::ifstream summary (output);
        std::string line;
        while (std::getline (summary, line))
        {
            std::istringstream fields (line);
            double percent = 0, seconds = 0;
            long usecs = 0, calls = 0;
            if (! (fields >> percent >> seconds >> usecs >> calls))
                continue;
            std::string errorsOrName, name;
            fields >> errorsOrName >> name;
            if (errorsOrName == "total" || name == "total")
                return calls;
            busiest.emplace_back (name.empty() ? errorsOrName : name, calls);
        }
        return -1;
    }

    std::vector<std::pair<std::string, long>> busiest;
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
                 "  component against qrv150-sim's controller, which answers at once, and prints the wall\n"
                 "  time, the exchanges, microseconds per exchange beside a raw winport exchange,\n"
                 "  and resident memory at every block.\n"
                 "  --strace       also count system calls of all threads during the transfer\n"
                 "                 (needs strace; attaches to this process)\n"
                 "  --equal-codes  the controller's version code equals the file's (11 blocks, not 16)\n");
}

// The simulator in a process of its own, serving one controller in the root; its
// output lines tell the blocks it stored and the finish command.
class SimulatorProcess
{
public:
    SimulatorProcess (const std::string& root, bool equalCodes)
    {
        int input[2], output[2];
        if (pipe (input) != 0 || pipe (output) != 0)
            return;
        child = fork();
        if (child == 0)
        {
            dup2 (input[0], 0);
            dup2 (output[1], 1);
            close (input[1]);
            close (output[0]);
            execl (QRV150_SIM_PATH, "qrv150-sim", "--root", root.c_str(), "--updater", "--busy", "0",
                   "--version-code", equalCodes ? "0x20240615" : "0x20231120", (char*) nullptr);
            _exit (127);
        }
        close (input[0]);
        close (output[1]);
        commands = input[1];
        reader = std::thread ([this, fd = output[0]] { readLines (fd); });
    }

    ~SimulatorProcess()
    {
        if (commands >= 0)
        {
            (void) ! write (commands, "quit\n", 5);
            close (commands);
        }
        if (child > 0)
            waitpid (child, nullptr, 0);
        if (reader.joinable())
            reader.join();
    }

    bool waitUntil (const std::function<bool()>& condition, std::chrono::seconds timeout)
    {
        std::unique_lock<std::mutex> hold (lock);
        return changed.wait_for (hold, timeout, condition);
    }

    pid_t child = -1;
    std::mutex lock;
    std::condition_variable changed;
    bool ready = false;
    bool finished = false;
    size_t blocks = 0;
    std::vector<uint32_t> blockLengths;

private:
    void readLines (int fd)
    {
        FILE* stream = fdopen (fd, "r");
        char line[512];
        while (stream != nullptr && std::fgets (line, sizeof (line), stream) != nullptr)
        {
            const std::string text (line);
            std::lock_guard<std::mutex> hold (lock);
            if (text.rfind ("ready", 0) == 0)
                ready = true;
            else if (text.find (" written") != std::string::npos)
            {
                ++blocks;
                const auto plus = text.find (" + ");
                blockLengths.push_back ((uint32_t) std::strtoul (text.c_str() + plus + 3, nullptr, 16));
            }
            else if (text.find (": finish") != std::string::npos)
                finished = true;
            changed.notify_all();
        }
        if (stream != nullptr)
            std::fclose (stream);
    }

    int commands = -1;
    std::thread reader;
};

// The exchanges of the transfer: the erase, then per block its announcement, data
// commands, count, checksum and one poll.
size_t exchangesFor (const std::vector<uint32_t>& blockLengths)
{
    size_t exchanges = 1;
    for (auto length : blockLengths)
        exchanges += 1 + (length + UpdateProtocol::packetDataSize - 1) / UpdateProtocol::packetDataSize + 1 + 1 + 1;
    return exchanges;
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
    host.folder.write ("qrv150__v105.bin", updatefile::makeUpdateFileImage ({}));
    SimulatorProcess sim (host.root.path(), equalCodes);

    if (! sim.waitUntil ([&] { return sim.ready; }, 10s)
        || ! host.messageThread->waitFor ([&] { return host.component->hidCtrl->connected.load() == 1; }))
    {
        std::fprintf (stderr, "update_bench: the program did not find the simulator's controller\n");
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
    if (countSyscalls && ! syscalls.start (host.folder.folder.getChildFile ("strace.txt").getFullPathName().toStdString(), sim.child))
        return 1;

    // This process's resident memory at every block the controller stores.
    std::vector<long> rssAtBlock;
    std::atomic<bool> sampling { true };
    std::thread sampler ([&]
    {
        size_t seen = 0;
        while (sampling)
        {
            if (sim.waitUntil ([&] { return sim.blocks > seen || sim.finished; }, 1s) && sim.blocks > seen)
            {
                seen = sim.blocks;
                rssAtBlock.push_back (residentKiB ("VmRSS:"));
            }
        }
    });

    const auto start = Clock::now();
    host.clickOk();
    const bool finished = sim.waitUntil ([&] { return sim.finished; }, 600s);
    const double seconds = std::chrono::duration<double> (Clock::now() - start).count();
    const long calls = countSyscalls ? syscalls.stop() : -1;
    sampling = false;
    sampler.join();

    if (! finished)
    {
        std::fprintf (stderr, "update_bench: the update did not finish (state 0x%x)\n", host.component->state.load());
        return 1;
    }

    std::vector<uint32_t> lengths;
    {
        std::lock_guard<std::mutex> hold (sim.lock);
        lengths = sim.blockLengths;
    }
    const auto exchanges = exchangesFor (lengths);
    const double pollPauses = (double) lengths.size() * 0.100; // one 100 ms pause before each block's poll
    std::printf ("whole update, %s version codes: %zu blocks\n", equalCodes ? "equal" : "different", lengths.size());
    std::printf ("  wall time Start to finish: %.2f s (of which %.1f s the poll pauses)\n", seconds, pollPauses);
    std::printf ("  exchanges: %zu\n", exchanges);
    std::printf ("  per exchange: %.1f us; raw winport write+read on one handle, same run: %.1f us (ratio %.1f)\n",
                 (seconds - pollPauses) * 1e6 / (double) exchanges, rawMicros,
                 (seconds - pollPauses) * 1e6 / (double) exchanges / rawMicros);
    if (calls >= 0)
    {
        std::printf ("  system calls, all threads of program and controller, during the transfer: %ld, %.1f per exchange\n",
                     calls, (double) calls / (double) exchanges);
        for (size_t i = 0; i < syscalls.busiest.size() && i < 8; ++i)
            std::printf ("    %-16s %.2f per exchange\n", syscalls.busiest[i].first.c_str(),
                         (double) syscalls.busiest[i].second / (double) exchanges);
    }
    if (! rssAtBlock.empty())
        std::printf ("  program's resident memory: %ld KiB after the first block, %ld KiB after the last, peak %ld KiB\n",
                     rssAtBlock.front(), rssAtBlock.back(), residentKiB ("VmHWM:"));
    return 0;
}
