// A command-line tool run as a child process for its tests: standard input from
// a pipe the test writes, standard output and error collected as they come.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace devicetest
{
class ToolProcess
{
public:
    explicit ToolProcess (const std::vector<std::string>& arguments)
    {
        ::signal (SIGPIPE, SIG_IGN); // writing to a tool that ended must fail, not end the test
        int input[2], output[2], errors[2];
        if (::pipe2 (input, O_CLOEXEC) != 0 || ::pipe2 (output, O_CLOEXEC) != 0 || ::pipe2 (errors, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, errors[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));
        argv.push_back (nullptr);
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        for (int fd : { input[0], output[1], errors[1] })
            ::close (fd);
        toChild = input[1];
        fromChild[0] = output[0];
        fromChild[1] = errors[0];
    }

    ~ToolProcess()
    {
        if (pid > 0 && status < 0)
        {
            ::kill (pid, SIGKILL);
            finish();
        }
        for (int fd : { toChild, fromChild[0], fromChild[1] })
            if (fd >= 0)
                ::close (fd);
    }

    ToolProcess (const ToolProcess&) = delete;
    ToolProcess& operator= (const ToolProcess&) = delete;

    bool started() const { return pid > 0; }
    const std::string& out() const { return text[0]; }
    const std::string& err() const { return text[1]; }

    void write (const std::string& line)
    {
        if (toChild >= 0)
            (void) ! ::write (toChild, line.data(), line.size());
    }

    void closeInput()
    {
        if (toChild >= 0)
            ::close (toChild);
        toChild = -1;
    }

    // True once standard output holds `expected` after what an earlier wait consumed;
    // that part of the output is then consumed too.
    bool waitForOutput (const std::string& expected, std::chrono::milliseconds timeout = std::chrono::seconds (10))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;)
        {
            if (const auto found = text[0].find (expected, consumed); found != std::string::npos)
            {
                consumed = found + expected.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ! readSome (static_cast<int> (left.count())))
                return false;
        }
    }

    // Closes its input, collects the rest of its output and returns its exit status
    // (128 + signal when a signal ended it).
    int finish()
    {
        closeInput();
        while (readSome (-1))
        {
        }
        int raw = 0;
        if (status < 0 && ::waitpid (pid, &raw, 0) == pid)
            status = WIFEXITED (raw) ? WEXITSTATUS (raw) : 128 + WTERMSIG (raw);
        return status;
    }

private:
    // Reads what is there (waiting up to timeoutMs); false once both outputs ended.
    bool readSome (int timeoutMs)
    {
        pollfd watched[2] = { { fromChild[0], POLLIN, 0 }, { fromChild[1], POLLIN, 0 } };
        if (fromChild[0] < 0 && fromChild[1] < 0)
            return false;
        if (::poll (watched, 2, timeoutMs) <= 0)
            return timeoutMs < 0;
        for (int i = 0; i < 2; ++i)
        {
            if (watched[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t length = ::read (fromChild[i], chunk, sizeof chunk);
            if (length > 0)
                text[i].append (chunk, static_cast<size_t> (length));
            else
            {
                ::close (fromChild[i]);
                fromChild[i] = -1;
            }
        }
        return true;
    }

    pid_t pid = -1;
    int status = -1;
    int toChild = -1;
    int fromChild[2] = { -1, -1 };
    std::string text[2];
    size_t consumed = 0;
};
} // namespace devicetest
