// The update file's check: CRC, version rules, the error ID of each check and their
// order, and files that cannot be what they claim.

#include <gtest/gtest.h>

#include "MainComponent.h"
#include "UpdateFileFormat.h"
#include "support/UpdateFileFolder.h"
#include "support/StateText.h"

#include <array>
#include <functional>
#include <optional>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace
{
    constexpr int valid = UpdateFileFormat::fileValid;

    UpdateFileImage validImage()
    {
        return updatefile::makeUpdateFileImage ({});
    }

    void setBytes (UpdateFileImage& image, std::size_t offset, std::array<std::uint8_t, 4> bytes)
    {
        std::copy (bytes.begin(), bytes.end(), image.begin() + (std::ptrdiff_t) offset);
    }

    // Returns only the check's result ID; the version code and text that validateUpdateFile fills
    // in are dropped here.
    int validate (const juce::File& file)
    {
        juce::uint32 code = 0;
        juce::String text;
        return MainComponent::validateUpdateFile (file, code, text);
    }

}

//==============================================================================
struct CrcCase
{
    const char* name;
    std::string bytes;
    // Expected CRC of bytes; an empty input giving 0 shows the register starts from 0.
    juce::uint32 crc;
};

class Crc16 : public testing::TestWithParam<CrcCase> {};

TEST_P (Crc16, KnownValues)
{
    const auto& c = GetParam();
    // The string's bytes go in unchanged, embedded zero bytes included, and its size is cast to
    // int because crc16 takes an int count.
    EXPECT_EQ (MainComponent::crc16 (reinterpret_cast<const juce::uint8*> (c.bytes.data()), (int) c.bytes.size()), c.crc);
}

// "123456789" giving 0x31C3 is the published check value of CRC-16/XMODEM. A single zero byte
// leaves a register that starts at 0 unchanged, so it also gives 0, while two 0xFF bytes give
// 0x1D0F.
INSTANTIATE_TEST_SUITE_P (UpdateFile, Crc16, testing::Values (
    CrcCase { "nothing", "", 0 },
    CrcCase { "checkValue", "123456789", 0x31C3 },
    CrcCase { "letterA", "A", 0x58E5 },
    CrcCase { "zeroByte", std::string (1, '\0'), 0 },
    CrcCase { "allOnes", std::string (2, '\xFF'), 0x1D0F }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Crc16, CountOfZeroOrLessYieldsZero)
{
    const juce::uint8 bytes[] = { 1, 2, 3 };
    // A count of zero or below returns 0 without reading; the null pointer with -5 shows the
    // pointer is then never touched.
    EXPECT_EQ (MainComponent::crc16 (bytes, 0), 0u);
    EXPECT_EQ (MainComponent::crc16 (bytes, -1), 0u);
    EXPECT_EQ (MainComponent::crc16 (nullptr, -5), 0u);
}

TEST (Crc16, AgreesWithTheMakersTableFreeForm)
{
    const auto image = validImage();

    // Sizes run from one byte, across the 64-byte mark, to 0x1FFFFE, the span of a full image
    // before its two stored CRC bytes.
    for (int size : { 1, 2, 63, 64, 1000, 0x1FFFFE })
        EXPECT_EQ (MainComponent::crc16 (image.data(), size), updatefile::crc16Xmodem (image.data(), (std::size_t) size))
            << "size " << size;
}

//==============================================================================
struct VersionTextCase
{
    const char* name;
    std::array<juce::uint8, 4> bytes;
    bool valid;
};

class VersionTextBytes : public testing::TestWithParam<VersionTextCase> {};

TEST_P (VersionTextBytes, FollowDigitStopDigitDigit)
{
    const auto& c = GetParam();
    // Bytes become text first, then the text is judged, so a case fails either in the conversion
    // (a zero byte) or in the pattern digit, '.', digit, digit.
    EXPECT_EQ (MainComponent::isValidVersionText (MainComponent::versionTextFromBytes (c.bytes.data())), c.valid);
}

// '/' and ':' are the characters just below '0' and just above '9', so they probe both ends of the
// digit range; the zero-byte cases end the text early, and bytes of 0x80 and above must not count
// as digits.
INSTANTIATE_TEST_SUITE_P (UpdateFile, VersionTextBytes, testing::Values (
    VersionTextCase { "oneDotZeroFive", { 0x31, 0x2E, 0x30, 0x35 }, true },
    VersionTextCase { "lowestDigits", { '0', '.', '0', '0' }, true },
    VersionTextCase { "highestDigits", { '9', '.', '9', '9' }, true },
    VersionTextCase { "commaForStop", { 0x31, 0x2C, 0x30, 0x35 }, false },
    VersionTextCase { "letterLast", { 0x31, 0x2E, 0x30, 0x41 }, false },
    VersionTextCase { "zeroFirst", { 0, '.', '0', '5' }, false },
    VersionTextCase { "zeroSecond", { '1', 0, '0', '5' }, false },
    VersionTextCase { "zeroThird", { '1', '.', 0, '5' }, false },
    VersionTextCase { "zeroFourth", { '1', '.', '0', 0 }, false },
    VersionTextCase { "belowZeroFirst", { '/', '.', '0', '5' }, false },
    VersionTextCase { "aboveNineThird", { '1', '.', ':', '5' }, false },
    VersionTextCase { "belowZeroFourth", { '1', '.', '0', '/' }, false },
    VersionTextCase { "digitForStop", { '1', '0', '0', '5' }, false },
    VersionTextCase { "highByteFirst", { 0xB1, '.', '0', '5' }, false },
    VersionTextCase { "highByteLast", { '1', '.', '0', 0x80 }, false },
    VersionTextCase { "allHigh", { 0xFF, 0xFF, 0xFF, 0xFF }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (VersionText, ShortTextFailsAtItsEndAndLaterCharactersAreNotExamined)
{
    EXPECT_FALSE (MainComponent::isValidVersionText (""));
    EXPECT_FALSE (MainComponent::isValidVersionText ("1"));
    EXPECT_FALSE (MainComponent::isValidVersionText ("1."));
    EXPECT_FALSE (MainComponent::isValidVersionText ("1.0"));
    EXPECT_TRUE (MainComponent::isValidVersionText ("1.05"));
    // "1.05x" passes, so only the first four characters are judged; shorter texts fail at their
    // end.
    EXPECT_TRUE (MainComponent::isValidVersionText ("1.05x"));
    // A character outside ASCII is refused even where it looks like a digit.
    EXPECT_FALSE (MainComponent::isValidVersionText (juce::String::fromUTF8 ("\xc2\xb9.05")));  // superscript one
}

TEST (VersionText, EachByteIsOneCharacterAndZeroEndsIt)
{
    const juce::uint8 bytes[] = { '1', '.', 0, '5' };
    // The zero byte ends the text, so '5' after it is lost and the text is "1.", which then fails
    // as too short.
    EXPECT_EQ (MainComponent::versionTextFromBytes (bytes), "1.");

    const juce::uint8 high[] = { 0xB5, '.', '0', '5' };
    // 0xB5 becomes one character of code 0xB5, not the start of a UTF-8 sequence, so the text
    // keeps four characters.
    const auto text = MainComponent::versionTextFromBytes (high);
    EXPECT_EQ (text.length(), 4);
    EXPECT_EQ (text[0], (juce::juce_wchar) 0xB5);
}

//==============================================================================
struct VersionCodeCase
{
    juce::uint32 code;
    bool valid;
};

class VersionCode : public testing::TestWithParam<VersionCodeCase> {};

TEST_P (VersionCode, HasUpperBoundsPerByte)
{
    EXPECT_EQ (MainComponent::isValidVersionCode (GetParam().code), GetParam().valid);
}

// Each byte has its own upper bound, 0x20, 0x50, 0x12 and 0x31 from the top byte down, and no
// lower bound. 0x20501231 sits at every bound and passes; 0x20501232 breaks only the lowest byte
// and fails; 0x0A0B0C0D passes although its half-bytes are not decimal digits. The name is the
// code as eight hex digits, e.g. "code00001200".
INSTANTIATE_TEST_SUITE_P (UpdateFile, VersionCode, testing::Values (
    VersionCodeCase { 0x20501231, true },
    VersionCodeCase { 0x00000000, true },
    VersionCodeCase { 0x20000000, true },
    VersionCodeCase { 0x00500000, true },
    VersionCodeCase { 0x00001200, true },
    VersionCodeCase { 0x00000031, true },
    VersionCodeCase { 0x1F4F1130, true },
    VersionCodeCase { 0x0A0B0C0D, true },    // no check that half-bytes are decimal digits
    VersionCodeCase { 0x21000000, false },
    VersionCodeCase { 0x00510000, false },
    VersionCodeCase { 0x00001300, false },
    VersionCodeCase { 0x00000032, false },
    VersionCodeCase { 0x20501232, false },
    VersionCodeCase { 0xFFFFFFFF, false }),
    [] (const auto& info) { return "code" + juce::String::toHexString ((juce::int64) info.param.code).paddedLeft ('0', 8).toStdString(); });

//==============================================================================
// A valid image, changed by one case; the CRC is stored anew only where the case says so.
struct ImageCase
{
    const char* name;
    std::function<void (UpdateFileImage&)> change;
    // True when the case changes a field and then stores a fresh CRC, so that only the changed
    // field can fail.
    bool storeCrcAfterwards;
    int expected;
};

class ImageCheck : public testing::TestWithParam<ImageCase> {};

TEST_P (ImageCheck, EndsInTheFirstFailingChecksId)
{
    const auto& c = GetParam();
    auto image = validImage();
    c.change (image);

    if (c.storeCrcAfterwards)
        updatefile::storeCrc (image);

    UpdateFileFolder folder;
    // The file gets a candidate name in a fresh folder, but only validateUpdateFile runs on it,
    // not the search.
    EXPECT_EQ (hexId (validate (folder.write ("qrv150__v100.bin", image))), hexId (c.expected));
}

namespace
{
    // The code is the last four bytes of section 0xF7, which starts at 0x1D0000 and is 0x10000
    // long: 0x1D0000 + 0x10000 - 4 = 0x1DFFFC.
    void setCode (UpdateFileImage& i, std::array<std::uint8_t, 4> b) { setBytes (i, 0x1DFFFC, b); }
    // The version text is the first four bytes of section 0xF7.
    void setText (UpdateFileImage& i, std::array<std::uint8_t, 4> b) { setBytes (i, 0x1D0000, b); }

    ImageCase flipByte (const char* name, std::size_t offset)
    {
        // Flips the lowest bit and leaves the stored CRC as it was, so the image fails only on its
        // CRC.
        return { name, [offset] (UpdateFileImage& i) { i[offset] ^= 0x01; }, false, errorFileCrc };
    }
}

// The cases fix the order of the checks: size first ("sizeAndCrc" breaks both and gives
// errorFileSize), then version ("versionAndCrc" gives errorFileVersion), then CRC. The flipped
// bytes show that the CRC covers the gap before 0xF7 (0x1CE000 to 0x1CFFFF) and the tail from
// 0x1E0000 to 0x1FFFFD. "crcHighByteFirst" shows that the byte order of the stored CRC matters.
INSTANTIATE_TEST_SUITE_P (UpdateFile, ImageCheck, testing::Values (
    ImageCase { "unchanged", [] (UpdateFileImage&) {}, false, valid },
    ImageCase { "oneByteShort", [] (UpdateFileImage& i) { i.pop_back(); }, false, errorFileSize },
    ImageCase { "oneByteLong", [] (UpdateFileImage& i) { i.push_back (0); }, false, errorFileSize },
    ImageCase { "empty", [] (UpdateFileImage& i) { i.clear(); }, false, errorFileSize },
    ImageCase { "codeAtItsBounds", [] (UpdateFileImage& i) { setCode (i, { 0x20, 0x50, 0x12, 0x31 }); }, true, valid },
    ImageCase { "codeAllZero", [] (UpdateFileImage& i) { setCode (i, { 0, 0, 0, 0 }); }, true, valid },
    ImageCase { "codeCenturyHigh", [] (UpdateFileImage& i) { setCode (i, { 0x21, 0, 0, 0 }); }, true, errorFileVersion },
    ImageCase { "codeMonthHigh", [] (UpdateFileImage& i) { setCode (i, { 0, 0, 0x13, 0 }); }, true, errorFileVersion },
    ImageCase { "textComma", [] (UpdateFileImage& i) { setText (i, { 0x31, 0x2C, 0x30, 0x35 }); }, true, errorFileVersion },
    ImageCase { "textLetter", [] (UpdateFileImage& i) { setText (i, { 0x31, 0x2E, 0x30, 0x41 }); }, true, errorFileVersion },
    ImageCase { "textZeroByte", [] (UpdateFileImage& i) { setText (i, { 0x31, 0x2E, 0x00, 0x35 }); }, true, errorFileVersion },
    ImageCase { "textHighByte", [] (UpdateFileImage& i) { setText (i, { 0xB1, 0x2E, 0x30, 0x35 }); }, true, errorFileVersion },
    ImageCase { "sizeAndCrc", [] (UpdateFileImage& i) { i[0] ^= 1; i.pop_back(); }, false, errorFileSize },
    ImageCase { "versionAndCrc", [] (UpdateFileImage& i) { setCode (i, { 0x21, 0, 0, 0 }); }, false, errorFileVersion },
    ImageCase { "crcHighByteFirst", [] (UpdateFileImage& i) { std::swap (i[0x1FFFFE], i[0x1FFFFF]); }, false, errorFileCrc },
    flipByte ("firstByte", 0),
    flipByte ("sectionF2", 0x090000),
    flipByte ("sectionF7", 0x1D0004),
    flipByte ("gapBeforeF7", 0x1CE000),
    flipByte ("gapEnd", 0x1CFFFF),
    flipByte ("tailStart", 0x1E0000),
    flipByte ("lastCoveredByte", 0x1FFFFD),
    flipByte ("storedCrc", 0x1FFFFF)),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ImageCheck, ValidFileGivesItsVersionCodeAndText)
{
    updatefile::UpdateFileSpec spec;
    spec.versionText = "2.17";
    spec.versionCode = 0x20191231;
    UpdateFileFolder folder;
    const auto file = folder.write ("qrv150__v217.bin", updatefile::makeUpdateFileImage (spec));

    juce::uint32 code = 0;
    juce::String text;
    // Beyond the result ID, a passing file hands back the code and the text written into it.
    EXPECT_EQ (MainComponent::validateUpdateFile (file, code, text), valid);
    EXPECT_EQ (code, 0x20191231u);
    EXPECT_EQ (text, "2.17");
}

// A CRC whose two bytes are equal reads the same in either byte order.
TEST (ImageCheck, CrcWithEqualBytesPassesInEitherOrder)
{
    auto image = validImage();
    // CRC of everything before the last two covered bytes; the loop below continues from it.
    const auto prefix = updatefile::crc16Xmodem (image.data(), 0x1FFFFC);
    bool found = false;

    // The last two covered bytes decide the CRC one to one, so some pair makes its bytes equal.
    for (int pair = 0; pair < 0x10000 && ! found; ++pair)
    {
        const std::uint8_t tail[] = { (std::uint8_t) (pair >> 8), (std::uint8_t) pair };
        // The third argument carries the prefix's CRC on, so this is the CRC of the whole covered
        // span with these two bytes at its end.
        const auto crc = updatefile::crc16Xmodem (tail, 2, prefix);

        // At most 0x10000 tries; the first pair whose CRC has equal high and low bytes is written
        // into the image.
        if ((crc >> 8) == (crc & 0xFF))
        {
            image[0x1FFFFC] = tail[0];
            image[0x1FFFFD] = tail[1];
            found = true;
        }
    }

    ASSERT_TRUE (found);
    updatefile::storeCrc (image);
    // Equal stored bytes mean the byte-order check from "crcHighByteFirst" cannot tell the orders
    // apart, and the file must still pass.
    ASSERT_EQ (image[0x1FFFFE], image[0x1FFFFF]);

    UpdateFileFolder folder;
    EXPECT_EQ (validate (folder.write ("qrv150__v100.bin", image)), valid);
}

//==============================================================================
// Entries that are no readable 2 MiB file: each ends in its error ID, without a crash
// or a hang, and without loading what is not there.
struct EntryCase
{
    const char* name;
    // Returns std::nullopt when the platform or file system cannot make the entry, which turns the
    // case into a skip.
    std::function<std::optional<juce::File> (const UpdateFileFolder&)> make;   // nothing: cannot be made here
    int expected;
};

class OddEntry : public testing::TestWithParam<EntryCase> {};

TEST_P (OddEntry, EndsInItsErrorId)
{
    UpdateFileFolder folder;
    const auto file = GetParam().make (folder);

    if (! file.has_value())
        GTEST_SKIP() << "this file system cannot hold the entry";

    EXPECT_EQ (hexId (validate (*file)), hexId (GetParam().expected));
}

// Entries that do not resolve to a file (missing, empty path, link loop, dangling link) give
// errorNoUpdateFile; entries that exist but cannot be read as a file give errorFileUnreadable. The
// sparse files fail on size alone: 0x200001 is one byte over the 0x200000 of a full image.
INSTANTIATE_TEST_SUITE_P (UpdateFile, OddEntry, testing::Values (
    EntryCase { "missing", [] (const UpdateFileFolder& f) -> std::optional<juce::File> { return f.file ("qrv150__v100.bin"); }, errorNoUpdateFile },
    EntryCase { "emptyPath", [] (const UpdateFileFolder&) -> std::optional<juce::File> { return juce::File(); }, errorNoUpdateFile },
    EntryCase { "directory", [] (const UpdateFileFolder& f) -> std::optional<juce::File> { return f.makeDirectory ("qrv150__v100.bin"); }, errorFileUnreadable },
    EntryCase { "emptyFile", [] (const UpdateFileFolder& f) -> std::optional<juce::File> { return f.write ("qrv150__v100.bin", {}); }, errorFileSize },
    EntryCase { "symlinkLoop", [] (const UpdateFileFolder& f) -> std::optional<juce::File> { return f.makeSymlinkLoop ("qrv150__v100.bin"); }, errorNoUpdateFile },
    EntryCase { "danglingSymlink", [] (const UpdateFileFolder& f) -> std::optional<juce::File>
        {
            // The link points at "gone", which is never written, so the link exists but leads
            // nowhere.
            return f.makeSymlink (f.file ("gone"), "qrv150__v100.bin") ? std::optional<juce::File> (f.file ("qrv150__v100.bin")) : std::nullopt;
        }, errorNoUpdateFile },
    EntryCase { "symlinkToValidFile", [] (const UpdateFileFolder& f) -> std::optional<juce::File>
        {
            // The link is followed to a valid image, so the check passes under the link's name.
            return f.makeSymlink (f.writeValid ("target.bin"), "qrv150__v100.bin") ? std::optional<juce::File> (f.file ("qrv150__v100.bin")) : std::nullopt;
        }, valid },
    EntryCase { "sparse4GiB", [] (const UpdateFileFolder& f) -> std::optional<juce::File>
        {
            // 4 << 30 bytes is 4 GiB, far past a 32-bit size; holes keep it from using that much
            // disk.
            return f.makeSparse ("qrv150__v100.bin", std::uintmax_t { 4 } << 30) ? std::optional<juce::File> (f.file ("qrv150__v100.bin")) : std::nullopt;
        }, errorFileSize },
    EntryCase { "sparseJustAboveTheSize", [] (const UpdateFileFolder& f) -> std::optional<juce::File>
        {
            return f.makeSparse ("qrv150__v100.bin", 0x200001) ? std::optional<juce::File> (f.file ("qrv150__v100.bin")) : std::nullopt;
        }, errorFileSize }
   #if ! JUCE_WINDOWS
    , EntryCase { "namedPipe", [] (const UpdateFileFolder& f) -> std::optional<juce::File>
        {
            return f.makeFifo ("qrv150__v100.bin") ? std::optional<juce::File> (f.file ("qrv150__v100.bin")) : std::nullopt;
        }, errorFileUnreadable }
   #endif
    ),
    [] (const auto& info) { return std::string (info.param.name); });

#if ! JUCE_WINDOWS
// A file without read permission; root reads every file, so there it cannot be made.
TEST (OddEntry, FileWithoutReadPermissionIsUnreadable)
{
    // Root may read the file despite mode 0, so the case would not test what it claims.
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which may read any file; the pipe and folder cases cover unreadable entries";

    UpdateFileFolder folder;
    const auto file = folder.writeValid ("qrv150__v100.bin");
    // Mode 0 takes away every permission; the assert makes sure the change took effect before the
    // file is checked.
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0), 0);
    EXPECT_EQ (hexId (validate (file)), hexId (errorFileUnreadable));
}
#endif
