// The winport root of a fuzz target's whole run: made on first use, in memory
// (/dev/shm) where the system has it, since every input rewrites files in it; set as
// WINPORT_ROOT and removed at exit.
#pragma once

#include "../tests/ScratchRoot.h"

#include <unistd.h>

class FuzzRoot
{
public:
    static const FuzzRoot& get()
    {
        static const FuzzRoot root;
        return root;
    }

    std::string path (const std::string& relative) const { return folder + "/" + relative; }
    void write (const std::string& relative, const std::string& content) const { writeRootFile (folder, relative, content); }
    void write (const std::string& relative, const std::vector<uint8_t>& content) const { writeRootFile (folder, relative, content); }

private:
    FuzzRoot()
    {
        std::string pattern = ::access ("/dev/shm", W_OK) == 0 ? "/dev/shm/winport-fuzz-XXXXXX" : "/tmp/winport-fuzz-XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("mkdtemp failed");
        folder = pattern;
        ::setenv ("WINPORT_ROOT", folder.c_str(), 1);
    }

    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    std::string folder;
};
