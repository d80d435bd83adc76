#pragma once

// A private X server for tests that need windows on a screen (keyboard focus, window
// titles): Xvfb on a display number it picks itself, named by DISPLAY while the object
// lives, so no test depends on or disturbs the display of the machine it runs on.
// Create it before the framework starts; started() is false where Xvfb is missing.

#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A program built as an application has the framework ignore X protocol errors, such
// as a window property that only a window manager defines, absent on a bare server. A
// test program is no application, so Xlib's default handler would end it: this installs
// the same quiet handler in the Xlib that the framework loads.
inline void ignoreXProtocolErrors()
{
    using Handler = int (*) (void*, void*);

    if (auto* xlib = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (::dlsym (xlib, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

class XvfbDisplay
{
public:
    XvfbDisplay()
    {
        // Numbers from 100 on: a program with no DISPLAY falls back to :0, so a private
        // server there would catch, and then break, other tests' connections.
        for (int number = firstNumber; number < firstNumber + 200 && name.empty(); ++number)
            if (start (number))
            {
                if (const char* old = std::getenv ("DISPLAY"))
                    previous = old;
                hadPrevious = std::getenv ("DISPLAY") != nullptr;
                name = ":" + std::to_string (number);
                ::setenv ("DISPLAY", name.c_str(), 1);
            }
    }

    ~XvfbDisplay()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }

        if (! name.empty())
        {
            if (hadPrevious)
                ::setenv ("DISPLAY", previous.c_str(), 1);
            else
                ::unsetenv ("DISPLAY");
        }
    }

    XvfbDisplay (const XvfbDisplay&) = delete;
    XvfbDisplay& operator= (const XvfbDisplay&) = delete;

    bool started() const { return ! name.empty(); }

private:
    static constexpr int firstNumber = 100;

    // Starts Xvfb on the display number; true once it accepts clients. A number in use
    // makes it end at once.
    bool start (int number)
    {
        int ready[2];
        if (::pipe (ready) != 0)
            return false;

        // Xvfb writes its display number to the pipe once it accepts clients. It never
        // resets: a reset, when the last set-up client leaves, would close the
        // connection of a client still in its set-up.
        const auto display = ":" + std::to_string (number);
        const auto readyFd = std::to_string (ready[1]);
        const char* argv[] = { "Xvfb", display.c_str(), "-displayfd", readyFd.c_str(), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset", nullptr };
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_addclose (&actions, ready[0]);
        ::posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char**> (argv), environ) != 0)
            pid = -1;
        ::posix_spawn_file_actions_destroy (&actions);
        ::close (ready[1]);
        const auto written = readLine (ready[0]);
        ::close (ready[0]);

        if (pid > 0 && written == std::to_string (number))
            return true;

        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }
        return false;
    }

    // The digits Xvfb writes, up to its line feed; empty when it ends or stays silent
    // for 10 s.
    static std::string readLine (int fd)
    {
        std::string line;

        for (;;)
        {
            pollfd waiting { fd, POLLIN, 0 };
            char c = 0;

            if (::poll (&waiting, 1, 10000) <= 0 || ::read (fd, &c, 1) != 1)
                return {};
            if (c == '\n')
                return line;
            line += c;
        }
    }

    pid_t pid = -1;
    std::string name;
    std::string previous;
    bool hadPrevious = false;
};
