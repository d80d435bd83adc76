// Version resources read from PE files made here: the fixed info, string tables, the
// Windows directory's paths, and malformed files that must fail cleanly.
#include "PeVersionWriter.h"
#include "ScratchRoot.h"

#include <windows.h>
#include <winver.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using pe_test::Bytes;

// Tests version resources read from PE images that the pe_test helpers build and write into a
// ScratchRoot owned by the FileVersionTest fixture. Each test writes an image, loads its whole
// version block through loadVersionInfo, which asks for the size and then fills a buffer of
// exactly that size, and queries the block with VerQueryValueA, mostly through queryText. The
// parameterised fixtures reuse the same root and add a PE format, a last-error case, a truncation
// start or a corrupting byte value. Damaged files are judged by expectCleanOutcome, which accepts
// either a failed load or query results that stay inside the block.
constexpr const char* productVersionPath = "\\StringFileInfo\\040904B0\\ProductVersion";

struct VersionBlock
{
    bool loaded = false;
    std::vector<uint8_t> data;
};

// The handle starts at 1 so the expectation proves the size call writes zero into it. A zero size
// returns loaded false with empty data; otherwise data is sized exactly to what the call reported.
VersionBlock loadVersionInfo (const std::string& fileName)
{
    VersionBlock block;
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA (fileName.c_str(), &handle);
    EXPECT_EQ (handle, 0u);
    if (size == 0)
        return block;
    block.data.resize (size);
    block.loaded = GetFileVersionInfoA (fileName.c_str(), 0, size, block.data.data()) != FALSE;
    return block;
}

// On success the text is copied up to its first NUL, and the reported length must count that
// terminator, so "1.2.3" must come back with length 6. On failure text keeps its previous value,
// so callers check the result first.
bool queryText (const VersionBlock& block, const char* path, std::string& text)
{
    LPVOID value = nullptr;
    UINT length = 0;
    if (! VerQueryValueA (block.data.data(), path, &value, &length))
        return false;
    text = static_cast<const char*> (value);
    EXPECT_EQ (length, text.size() + 1);
    return true;
}

class FileVersionTest : public ::testing::Test
{
protected:
    std::string writeImage (const std::string& name, const Bytes& image)
    {
        root.write (name, image);
        return root.path (name);
    }

    // Each test gets its own root, so files written by one test never reach another.
    ScratchRoot root;
};

TEST_F (FileVersionTest, ReadsFixedInfoStringsAndRawValues)
{
    const auto file = writeImage ("driver.sys", pe_test::peImage (pe_test::versionInfoWithProductVersion ("1.2.3")));
    const VersionBlock block = loadVersionInfo (file);
    ASSERT_TRUE (block.loaded);

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE (VerQueryValueA (block.data.data(), "\\", &value, &length));
    ASSERT_EQ (length, sizeof (VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy (&fixed, value, sizeof (fixed));
    EXPECT_EQ (fixed.dwSignature, VS_FFI_SIGNATURE);
    // The high word holds the first version part and the low word the second: 1 and 2 here, and 3
    // and 4 in the least significant half.
    EXPECT_EQ (fixed.dwProductVersionMS, 0x00010002u);
    EXPECT_EQ (fixed.dwProductVersionLS, 0x00030004u);

    std::string text;
    ASSERT_TRUE (queryText (block, productVersionPath, text));
    EXPECT_EQ (text, "1.2.3");
    ASSERT_TRUE (queryText (block, "\\StringFileInfo\\040904B0\\CompanyName", text));
    EXPECT_EQ (text, "Test");
    // Keys match whatever their case, so this lower-case and upper-case path finds the same string
    // as the canonical path.
    ASSERT_TRUE (queryText (block, "\\stringfileinfo\\040904b0\\PRODUCTVERSION", text));
    EXPECT_EQ (text, "1.2.3");

    ASSERT_TRUE (VerQueryValueA (block.data.data(), "\\VarFileInfo\\Translation", &value, &length));
    // One four-byte entry whose first byte 0x09 is the low byte of language 0x0409, stored
    // little-endian, matching the 040904B0 table key.
    ASSERT_EQ (length, 4u);
    EXPECT_EQ (static_cast<const uint8_t*> (value)[0], 0x09);

    // A table key that was never written and a key absent from an existing table both fail instead
    // of falling back to another entry.
    EXPECT_FALSE (VerQueryValueA (block.data.data(), "\\StringFileInfo\\04090000\\ProductVersion", &value, &length));
    EXPECT_FALSE (VerQueryValueA (block.data.data(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
}

class PeFormatTest : public FileVersionTest, public ::testing::WithParamInterface<pe_test::PeFormat>
{
};

TEST_P (PeFormatTest, ReadsTheProductVersion)
{
    const auto file = writeImage ("format.sys", pe_test::peImage (pe_test::versionInfoWithProductVersion ("6.1"), 16, GetParam()));
    const VersionBlock block = loadVersionInfo (file);
    ASSERT_TRUE (block.loaded);
    std::string text;
    ASSERT_TRUE (queryText (block, productVersionPath, text));
    EXPECT_EQ (text, "6.1");
}

INSTANTIATE_TEST_SUITE_P (Formats, PeFormatTest, ::testing::Values (pe_test::PeFormat::pe32, pe_test::PeFormat::pe32Plus));

TEST_F (FileVersionTest, TextsKeepTheirWholeLengthAndLoseOnlyWhatIsBeyondAscii)
{
    // At 300 characters the value is longer than any count a single byte could hold, so a
    // truncated length would show up here.
    const std::string longVersion (300, '7');
    const auto file = writeImage ("long.dll", pe_test::peImage (pe_test::versionInfo ({ { "04090000",
        { { "ProductVersion", longVersion }, { "Comments", "caf\xc3\xa9" } } } })));
    const VersionBlock block = loadVersionInfo (file);
    ASSERT_TRUE (block.loaded);

    std::string text;
    ASSERT_TRUE (queryText (block, "\\StringFileInfo\\04090000\\ProductVersion", text));
    EXPECT_EQ (text, longVersion);
    // The writer stores each byte as one unit; both bytes beyond ASCII become '?'.
    ASSERT_TRUE (queryText (block, "\\StringFileInfo\\04090000\\Comments", text));
    EXPECT_EQ (text, "caf??");
}

// Querying the same key twice must return the same text, so a query must leave the block
// unchanged.
TEST_F (FileVersionTest, QueriesTheSameTextTwice)
{
    const auto file = writeImage ("twice.dll", pe_test::peImage (pe_test::versionInfoWithProductVersion ("4.5")));
    const VersionBlock block = loadVersionInfo (file);
    std::string first, second;
    ASSERT_TRUE (queryText (block, productVersionPath, first));
    ASSERT_TRUE (queryText (block, productVersionPath, second));
    EXPECT_EQ (first, "4.5");
    EXPECT_EQ (second, "4.5");
}

TEST_F (FileVersionTest, FindsFilesUnderTheWindowsDirectoryIgnoringCase)
{
    root.write ("windows/System32/Drivers/Sample.sys", pe_test::peImage (pe_test::versionInfoWithProductVersion ("9.8")));
    char directory[MAX_PATH] = {};
    ASSERT_GT (GetWindowsDirectoryA (directory, MAX_PATH), 0u);

    // Directory and file names are given in a case different from how they were written, so the
    // lookup under the Windows directory must ignore case.
    const VersionBlock block = loadVersionInfo (std::string (directory) + "\\SYSTEM32\\drivers\\SAMPLE.SYS");
    ASSERT_TRUE (block.loaded);
    std::string text;
    ASSERT_TRUE (queryText (block, productVersionPath, text));
    EXPECT_EQ (text, "9.8");

    // The two ".." steps climb to the folder above the Windows directory, where nothing was
    // written, so the size must be 0.
    EXPECT_EQ (GetFileVersionInfoSizeA ((std::string (directory) + "\\System32\\..\\..\\x.sys").c_str(), nullptr), 0u);
}

TEST_F (FileVersionTest, RefusesABufferSmallerThanTheSizeItGave)
{
    const auto file = writeImage ("small.dll", pe_test::peImage (pe_test::versionInfoWithProductVersion ("1.0")));
    const DWORD size = GetFileVersionInfoSizeA (file.c_str(), nullptr);
    ASSERT_GT (size, 0u);
    std::vector<uint8_t> data (size);
    // A buffer one byte short of the reported size is refused, and the exact size is accepted.
    EXPECT_FALSE (GetFileVersionInfoA (file.c_str(), 0, size - 1, data.data()));
    EXPECT_TRUE (GetFileVersionInfoA (file.c_str(), 0, size, data.data()));
}

TEST_F (FileVersionTest, FilesWithoutAVersionResourceHaveNone)
{
    // Each of these gives a size of 0: a missing file, plain text, an empty file, a PE image with
    // an empty resource, an image built with a different second argument, a folder and a null
    // name.
    EXPECT_EQ (GetFileVersionInfoSizeA (root.path ("missing.sys").c_str(), nullptr), 0u);
    EXPECT_EQ (GetFileVersionInfoSizeA (writeImage ("text.sys", Bytes { 'h', 'e', 'l', 'l', 'o' }).c_str(), nullptr), 0u);
    EXPECT_EQ (GetFileVersionInfoSizeA (writeImage ("empty.sys", Bytes {}).c_str(), nullptr), 0u);
    EXPECT_EQ (GetFileVersionInfoSizeA (writeImage ("bare.sys", pe_test::peImage ({})).c_str(), nullptr), 0u);
    const Bytes icon = pe_test::peImage (pe_test::versionInfoWithProductVersion ("1"), 3);
    EXPECT_EQ (GetFileVersionInfoSizeA (writeImage ("icon.sys", icon).c_str(), nullptr), 0u);
    root.makeFolder ("folder.sys");
    EXPECT_EQ (GetFileVersionInfoSizeA (root.path ("folder.sys").c_str(), nullptr), 0u);
    EXPECT_EQ (GetFileVersionInfoSizeA (nullptr, nullptr), 0u);
}

struct LastErrorCase
{
    const char* name;
    const char* file;  // below the root
    DWORD error;
};

class VersionLastErrorTest : public FileVersionTest, public ::testing::WithParamInterface<LastErrorCase>
{
};

// Callers tell a missing file from one without a version resource by the last error.
TEST_P (VersionLastErrorTest, SizeOfAFileWithoutVersionSetsTheLastError)
{
    // Only the NoResource case names this file; the other cases name paths that are never written.
    writeImage ("text.sys", Bytes { 'h', 'e', 'l', 'l', 'o' });
    // The error is cleared first so a value left over from earlier calls cannot pass the check.
    SetLastError (ERROR_SUCCESS);
    EXPECT_EQ (GetFileVersionInfoSizeA (root.path (GetParam().file).c_str(), nullptr), 0u);
    EXPECT_EQ (GetLastError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P (Files, VersionLastErrorTest, ::testing::Values (
    LastErrorCase { "MissingFile", "missing.sys", ERROR_FILE_NOT_FOUND },
    LastErrorCase { "MissingFolder", "nowhere/missing.sys", ERROR_PATH_NOT_FOUND },
    LastErrorCase { "NoResource", "text.sys", ERROR_RESOURCE_TYPE_NOT_FOUND }),
    [] (const auto& info) { return std::string (info.param.name); });

// A damaged file either fails or yields a version block whose queries stay inside it.
void expectCleanOutcome (const std::string& file)
{
    const VersionBlock block = loadVersionInfo (file);
    if (! block.loaded)
        return;
    LPVOID value = nullptr;
    UINT length = 0;
    // These paths cover the fixed info, a string value, the raw translation value and an inner
    // node.
    for (const char* path : { "\\", productVersionPath, "\\VarFileInfo\\Translation", "\\StringFileInfo" })
    {
        if (VerQueryValueA (block.data.data(), path, &value, &length))
        {
            const auto* at = static_cast<const uint8_t*> (value);
            // Both the start and the end of every returned value must lie within the loaded
            // buffer.
            EXPECT_GE (at, block.data.data());
            EXPECT_LE (at + length, block.data.data() + block.data.size());
        }
    }
}

class TruncatedFileTest : public FileVersionTest, public ::testing::WithParamInterface<int>
{
};

TEST_P (TruncatedFileTest, FailsCleanly)
{
    const Bytes image = pe_test::peImage (pe_test::versionInfoWithProductVersion ("1.2.3"));
    // Each of the eight instances starts at its own offset and steps by 8, so together they cut
    // the image at every length below its size: start 3 tries 3, 11, 19 and so on.
    for (size_t length = size_t (GetParam()); length < image.size(); length += 8)
    {
        SCOPED_TRACE (length);
        // The same file name is rewritten on each step, so every load reads only the current cut.
        expectCleanOutcome (writeImage ("cut.sys", Bytes (image.begin(), image.begin() + std::ptrdiff_t (length))));
    }
}

INSTANTIATE_TEST_SUITE_P (EveryLength, TruncatedFileTest, ::testing::Range (0, 8));

class CorruptedByteTest : public FileVersionTest, public ::testing::WithParamInterface<uint8_t>
{
};

TEST_P (CorruptedByteTest, FailsCleanly)
{
    const Bytes image = pe_test::peImage (pe_test::versionInfoWithProductVersion ("1.2.3"));
    for (size_t at = 0; at < image.size(); ++at)
    {
        if (at >= 0x140 && at < 0x200)
            continue;  // header padding that nothing reads
        SCOPED_TRACE (at);
        Bytes damaged = image;
        // Every byte outside the skipped range is overwritten in turn with this instance's value.
        damaged[at] = GetParam();
        expectCleanOutcome (writeImage ("bad.sys", damaged));
    }
}

INSTANTIATE_TEST_SUITE_P (Values, CorruptedByteTest, ::testing::Values (uint8_t (0x00), uint8_t (0xFF), uint8_t (0x80), uint8_t (0x07)));

TEST_F (FileVersionTest, ChildNodesWithImpossibleLengthsEndTheSearch)
{
    Bytes resource = pe_test::versionInfoWithProductVersion ("1.2.3");
    Bytes tooShort = resource;
    // The first child (StringFileInfo) starts after the root's key and fixed info.
    pe_test::put16 (tooShort, 92, 2);
    // The first field of a version node is its length; 2 cannot even cover the child's own header,
    // so the search must stop without finding the string.
    const VersionBlock shortBlock = loadVersionInfo (writeImage ("short.sys", pe_test::peImage (tooShort)));
    ASSERT_TRUE (shortBlock.loaded);
    std::string text;
    EXPECT_FALSE (queryText (shortBlock, productVersionPath, text));

    Bytes tooLong = resource;
    // A length of 0xFFFF reaches far beyond the end of the resource, and the search must stop
    // rather than read past the block.
    pe_test::put16 (tooLong, 92, 0xFFFF);
    const VersionBlock longBlock = loadVersionInfo (writeImage ("long.sys", pe_test::peImage (tooLong)));
    ASSERT_TRUE (longBlock.loaded);
    EXPECT_FALSE (queryText (longBlock, productVersionPath, text));
}
} // namespace
