// make-update-file: writes a valid firmware update file for tests and demos.

#include "UpdateFileMaker.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
    // Printed to stdout by --help or -h, which ends the program with status 0 before any later
    // argument is looked at.
    const char* const usage =
        "Usage: make-update-file [options] FILE\n"
        "Writes a 2 MiB firmware update file with a correct CRC to FILE.\n"
        "Name it qrv150__vNNN.bin beside the update program for the program to find it.\n"
        "\n"
        "Options:\n"
        "  --version-text TEXT  four characters, such as 1.05 (the default); only their\n"
        "                       number is checked, so that files with a malformed version\n"
        "                       text (1,05 or 1.0A) can be made too\n"
        "  --version-code CODE  32-bit code, decimal or 0x hex (default 0x20240615)\n"
        "  --seed N             seed of the content bytes (default 1)\n"
        "  --help               this text\n";

    // Reports a usage error on stderr and returns 2, which main returns as the exit status; a
    // failed write exits with 1 instead.
    int fail (const std::string& message)
    {
        std::cerr << "make-update-file: " << message << " (--help lists the options)\n";
        return 2;
    }

    bool parseUint32 (const std::string& text, std::uint32_t& value)
    {
        // strtoull would accept a minus sign and negate the value modulo 2^64, so
        // "-18446744073709551615" would come back as 1; a leading sign is refused here.
        if (text.empty() || text[0] == '-')
            return false;

        // Decimal unless it starts with 0x: a leading zero does not mean octal.
        const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        char* end = nullptr;
        const auto parsed = std::strtoull (text.c_str(), &end, hex ? 16 : 10);

        // Trailing text is refused: "0x" alone parses only the 0 and leaves end on the x. An
        // out-of-range text gives ULLONG_MAX, which is above the limit too.
        if (*end != 0 || parsed > 0xFFFFFFFFull)
            return false;

        value = static_cast<std::uint32_t> (parsed);
        return true;
    }
}

int main (int argc, char** argv)
{
    updatefile::UpdateFileSpec spec;
    std::string path;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // A value-taking option matches only when an argument follows it, so a final "--seed"
        // drops to the dash branch below.
        const bool hasValue = i + 1 < argc;

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }

        if (arg == "--version-text" && hasValue)
            spec.versionText = argv[++i];
        else if (arg == "--version-code" && hasValue)
        {
            if (! parseUint32 (argv[++i], spec.versionCode))
                return fail ("--version-code takes a 32-bit number, decimal or 0x hex (0 to 0xFFFFFFFF), not \""
                             + std::string (argv[i]) + "\"");
        }
        else if (arg == "--seed" && hasValue)
        {
            if (! parseUint32 (argv[++i], spec.seed))
                return fail ("--seed takes a number from 0 to 4294967295, decimal or 0x hex, not \"" + std::string (argv[i]) + "\"");
        }
        else if (! arg.empty() && arg[0] == '-')
            return fail (hasValue || (arg != "--version-text" && arg != "--version-code" && arg != "--seed")
                             ? "unknown option \"" + arg + "\""
                             : arg + " needs a value");
        else if (path.empty())
            path = arg;
        else
            return fail ("one FILE only; \"" + path + "\" and \"" + arg + "\" given");
    }

    if (path.empty())
        return fail ("no FILE given: name the file to write, such as qrv150__v105.bin");

    // Only the length in bytes is checked, and only after all options, so the default "1.05"
    // passes and "1.5" fails with (3).
    if (spec.versionText.size() != 4)
        return fail ("--version-text takes four characters, not \"" + spec.versionText + "\" ("
                     + std::to_string (spec.versionText.size()) + ")");

    // Cleared so that a value left by an earlier call is not reported; when the failed write
    // leaves it at zero, the generic text is printed instead.
    errno = 0;
    if (! updatefile::writeUpdateFile (path, spec))
    {
        std::cerr << "make-update-file: cannot write " << path << ": "
                  << (errno != 0 ? std::strerror (errno) : "the write failed") << "\n";
        return 1;
    }

    return 0;
}
