// Writes small PE files whose version resource carries a ProductVersion, the driver
// files that the library's driver version query reads; the same bytes on every platform.
//   make-version-pe <file> <ProductVersion> [<file> <ProductVersion>...]
#include "../../winport/tests/PeVersionWriter.h"

#include <cstdio>
#include <fstream>

int main (int argc, char** argv)
{
    if (argc < 3 || argc % 2 != 1)
    {
        std::fprintf (stderr, "usage: make-version-pe <file> <ProductVersion> [<file> <ProductVersion>...]\n");
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const auto image = pe_test::peImage (pe_test::versionInfoWithProductVersion (argv[i + 1]));
        std::ofstream out (argv[i], std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (image.data()), static_cast<std::streamsize> (image.size()));
        if (! out.flush())
        {
            std::fprintf (stderr, "make-version-pe: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
