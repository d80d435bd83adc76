// This test program started again as a helper process, with one environment variable
// telling it what to do and WINPORT_ROOT naming the root it works on; pipes to its
// standard input and output. Its part runs before main (see the tests that use it).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

class HelperProcess
{
public:
    HelperProcess (const char* variable, const std::string& mode, const std::string& root)
    {
        int in[2], out[2];
        if (::pipe2 (in, O_CLOEXEC) != 0 || ::pipe2 (out, O_CLOEXEC) != 0)
            throw std::runtime_error ("pipe");
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (in[0], STDIN_FILENO);
            ::dup2 (out[1], STDOUT_FILENO);
            ::setenv (variable, mode.c_str(), 1);
            ::setenv ("WINPORT_ROOT", root.c_str(), 1);
            ::execl ("/proc/self/exe", "helper", static_cast<char*> (nullptr));
            std::_Exit (127);
        }
        ::close (in[0]);
        ::close (out[1]);
        toHelper = in[1];
        fromHelper = out[0];
    }

    ~HelperProcess()
    {
        finish();
        ::close (fromHelper);
    }

    HelperProcess (const HelperProcess&) = delete;
    HelperProcess& operator= (const HelperProcess&) = delete;

    // One line of its output, without the line end.
    std::string line()
    {
        std::string text;
        char c;
        while (::read (fromHelper, &c, 1) == 1 && c != '\n')
            text += c;
        return text;
    }

    // Ends its input and waits for it to end.
    void finish()
    {
        if (toHelper >= 0)
            ::close (toHelper);
        toHelper = -1;
        if (pid > 0)
            ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

    void kill()
    {
        ::kill (pid, SIGKILL);
        finish();
    }

private:
    pid_t pid = -1;
    int toHelper = -1;
    int fromHelper = -1;
};
