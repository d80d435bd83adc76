#pragma once

// Every benchmark answers --help (and -h) with its usage, and refuses an argument it
// does not know rather than running with a guess.

#include <cstdio>
#include <cstdlib>
#include <string>

// Prints usage and returns true when the arguments ask for help.
inline bool printUsageIfAsked (int argc, char** argv, const char* usage)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::printf ("%s", usage);
            return true;
        }
    }
    return false;
}

// The optional count in argv[1]: fallback when absent; exits with the usage when it is
// not a whole number of at least minimum.
inline int countArgument (int argc, char** argv, int fallback, int minimum, const char* usage)
{
    if (argc < 2)
        return fallback;

    char* end = nullptr;
    const long value = std::strtol (argv[1], &end, 10);
    if (argc > 2 || end == argv[1] || *end != '\0' || value < minimum || value > 100000000)
    {
        std::fprintf (stderr, "%s: \"%s\" is not a count (a whole number, at least %d)\n%s", argv[0],
                      argv[argc > 2 ? 2 : 1], minimum, usage);
        std::exit (2);
    }
    return (int) value;
}
