// A temporary winport root for one test: made in the constructor, set as WINPORT_ROOT,
// removed with everything in it by the destructor.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Writes a file below root, making its folders.
inline void writeRootFile (const std::string& root, const std::string& relative, const std::vector<uint8_t>& content)
{
    // relative may hold slashes; every folder on the way is created first.
    const std::filesystem::path file = root + "/" + relative;
    std::filesystem::create_directories (file.parent_path());
    // trunc replaces any earlier content of the file.
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (content.data()), static_cast<std::streamsize> (content.size()));
}

inline void writeRootFile (const std::string& root, const std::string& relative, const std::string& content)
{
    writeRootFile (root, relative, std::vector<uint8_t> (content.begin(), content.end()));
}

class ScratchRoot
{
public:
    ScratchRoot()
    {
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the folder it made.
        char pattern[] = "/tmp/winport-test-XXXXXX";
        if (::mkdtemp (pattern) == nullptr)
            throw std::runtime_error ("mkdtemp failed");
        root = pattern;
        ::setenv ("WINPORT_ROOT", root.c_str(), 1);
    }

    ~ScratchRoot()
    {
        ::unsetenv ("WINPORT_ROOT");
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    ScratchRoot (const ScratchRoot&) = delete;
    ScratchRoot& operator= (const ScratchRoot&) = delete;

    // Only joins strings; the file need not exist.
    std::string path (const std::string& relative) const { return root + "/" + relative; }

    void write (const std::string& relative, const std::string& content) const { writeRootFile (root, relative, content); }
    void write (const std::string& relative, const std::vector<uint8_t>& content) const { writeRootFile (root, relative, content); }

    // Succeeds without change when the folder already exists.
    void makeFolder (const std::string& relative) const { std::filesystem::create_directories (path (relative)); }

private:
    std::string root;
};
