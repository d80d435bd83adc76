// Registry reads over the root's registry/ folders: keys and values ignoring case,
// Windows' status codes, sizes and handles.
#include "ScratchRoot.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Each test gets a fresh scratch root. It holds one product key with three values, each a file
// under the key's .values folder, and an empty key chain under HKEY_LOCAL_MACHINE.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.write ("registry/HKEY_CURRENT_USER/Software/RBX-3100 ASIO/.values/0", "\\\\?\\usb#vid_1234&pid_0140");
        root.write ("registry/HKEY_CURRENT_USER/Software/RBX-3100 ASIO/.values/Empty", "");
        // The length is given because the value holds a NUL; built from the bare literal, the
        // string would stop after "a".
        root.write ("registry/HKEY_CURRENT_USER/Software/RBX-3100 ASIO/.values/Binary", std::string ("a\0b", 3));
        // A key with no values, used only to get a handle to close.
        root.makeFolder ("registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Enum");
    }

    ScratchRoot root;
};

struct OpenCase
{
    const char* subKey;
    LSTATUS status;
};

class RegistryOpenTest : public RegistryTest, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P (RegistryOpenTest, ResolvesKeysIgnoringCase)
{
    // A non-null start value shows that a failed open writes nullptr to the result.
    HKEY key = reinterpret_cast<HKEY> (1);
    EXPECT_EQ (RegOpenKeyExA (HKEY_CURRENT_USER, GetParam().subKey, 0, KEY_READ, &key), GetParam().status);
    if (GetParam().status == ERROR_SUCCESS)
        EXPECT_EQ (RegCloseKey (key), ERROR_SUCCESS);
    else
        EXPECT_EQ (key, nullptr);
}

// The cases show the following. Case is ignored, and doubled and trailing backslashes are
// accepted. An empty or null subkey opens the hive itself. The .values and .types folders and
// value files are not keys. ".." and "." are refused, a forward slash is not a separator, and a
// leading backslash is a bad pathname.
INSTANTIATE_TEST_SUITE_P (Keys, RegistryOpenTest, ::testing::Values (
    OpenCase { "Software", ERROR_SUCCESS },
    OpenCase { "SOFTWARE", ERROR_SUCCESS },
    OpenCase { "software\\rbx-3100 asio", ERROR_SUCCESS },
    OpenCase { "Software\\\\RBX-3100 ASIO\\", ERROR_SUCCESS },
    OpenCase { "", ERROR_SUCCESS },
    OpenCase { nullptr, ERROR_SUCCESS },
    OpenCase { "Software\\TLM-220 ASIO", ERROR_FILE_NOT_FOUND },
    OpenCase { "Software\\RBX-3100 ASIO\\.values", ERROR_FILE_NOT_FOUND },
    OpenCase { "Software\\RBX-3100 ASIO\\.VALUES", ERROR_FILE_NOT_FOUND },
    OpenCase { "Software\\..\\..\\HKEY_LOCAL_MACHINE", ERROR_FILE_NOT_FOUND },
    OpenCase { "Software\\.", ERROR_FILE_NOT_FOUND },
    OpenCase { "Software/RBX-3100 ASIO", ERROR_FILE_NOT_FOUND },
    OpenCase { "Software\\RBX-3100 ASIO\\0", ERROR_FILE_NOT_FOUND },
    OpenCase { "\\Software", ERROR_BAD_PATHNAME },
    OpenCase { "\\", ERROR_BAD_PATHNAME },
    OpenCase { "Software\\.types", ERROR_FILE_NOT_FOUND }));

TEST_F (RegistryTest, ReadsATextValueWithItsNul)
{
    HKEY software = nullptr, product = nullptr;
    // The product key is opened relative to an opened key, with both names in a different case
    // from the stored ones.
    ASSERT_EQ (RegOpenKeyExA (HKEY_CURRENT_USER, "SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
    ASSERT_EQ (RegOpenKeyExA (software, "rbx-3100 asio", 0, KEY_READ, &product), ERROR_SUCCESS);

    char buffer[260];
    DWORD size = sizeof (buffer), type = REG_NONE;
    ASSERT_EQ (RegQueryValueExA (product, "0", nullptr, &type, reinterpret_cast<BYTE*> (buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ (type, DWORD (REG_SZ));
    EXPECT_STREQ (buffer, "\\\\?\\usb#vid_1234&pid_0140");
    // The stored text is 25 bytes, so size is 26: the returned size counts the terminating NUL
    // added on reading.
    EXPECT_EQ (size, std::strlen (buffer) + 1);

    size = sizeof (buffer);
    // The file "Empty" is found as "empty". Empty contents read as a lone NUL of size 1, and the
    // type pointer may be null.
    ASSERT_EQ (RegQueryValueExA (product, "empty", nullptr, nullptr, reinterpret_cast<BYTE*> (buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ (size, 1u);
    EXPECT_EQ (buffer[0], '\0');

    size = sizeof (buffer);
    ASSERT_EQ (RegQueryValueExA (product, "BINARY", nullptr, nullptr, reinterpret_cast<BYTE*> (buffer), &size), ERROR_SUCCESS);
    // The three stored bytes come back with a zero appended, giving 4, because the value has no
    // stored type.
    EXPECT_EQ (size, 4u);
    EXPECT_EQ (std::memcmp (buffer, "a\0b\0", 4), 0);

    EXPECT_EQ (RegCloseKey (product), ERROR_SUCCESS);
    EXPECT_EQ (RegCloseKey (software), ERROR_SUCCESS);
}

struct TypedCase
{
    const char* name;
    DWORD type;
    // Raw file contents, which may hold NULs.
    std::string stored;
};

class RegistryTypeTest : public RegistryTest, public ::testing::WithParamInterface<TypedCase>
{
};

// A value with a stored type reads as that type and exactly its stored bytes: text kept
// without its terminating zero comes back without one.
TEST_P (RegistryTypeTest, ReadsTheStoredTypeAndBytes)
{
    // A stored type is a decimal number in the .types folder beside the value, so REG_DWORD is
    // written as "4".
    const std::string key = "registry/HKEY_CURRENT_USER/Software/Typed/";
    root.write (key + ".values/" + GetParam().name, GetParam().stored);
    root.write (key + ".types/" + GetParam().name, std::to_string (GetParam().type));
    HKEY typed = nullptr;
    ASSERT_EQ (RegOpenKeyExA (HKEY_CURRENT_USER, "Software\\Typed", 0, KEY_READ, &typed), ERROR_SUCCESS);

    // The 'x' fill lets the test see that nothing is written past the reported size.
    std::vector<char> buffer (64, 'x');
    DWORD size = DWORD (buffer.size()), type = REG_NONE;
    ASSERT_EQ (RegQueryValueExA (typed, GetParam().name, nullptr, &type, reinterpret_cast<BYTE*> (buffer.data()), &size), ERROR_SUCCESS);
    EXPECT_EQ (type, GetParam().type);
    EXPECT_EQ (std::string (buffer.data(), size), GetParam().stored);
    EXPECT_EQ (buffer[size], 'x');
    EXPECT_EQ (RegCloseKey (typed), ERROR_SUCCESS);
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P (Types, RegistryTypeTest, ::testing::Values (
    TypedCase { "TextWithoutNul", REG_SZ, "abc" },
    TypedCase { "TextWithNul", REG_SZ, std::string ("abc\0", 4) },
    TypedCase { "Number", REG_DWORD, std::string ("\x2a\0\0\0", 4) },
    TypedCase { "Bytes", REG_BINARY, std::string ("\x01\x00\xff", 3) }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (RegistryTest, ReportsSizesAndShortBuffers)
{
    HKEY product = nullptr;
    ASSERT_EQ (RegOpenKeyExA (HKEY_CURRENT_USER, "Software\\RBX-3100 ASIO", 0, KEY_READ, &product), ERROR_SUCCESS);
    // 25 characters plus the NUL, so 26.
    const DWORD needed = DWORD (std::strlen ("\\\\?\\usb#vid_1234&pid_0140") + 1);

    DWORD size = 0;
    // With no data buffer, the call only reports the size, and it succeeds.
    EXPECT_EQ (RegQueryValueExA (product, "0", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ (size, needed);

    char buffer[8];
    std::memset (buffer, 'x', sizeof (buffer));
    size = sizeof (buffer);
    // An 8-byte buffer is too small: the call reports the 26 it needs and writes nothing, so
    // buffer[0] is still 'x'.
    EXPECT_EQ (RegQueryValueExA (product, "0", nullptr, nullptr, reinterpret_cast<BYTE*> (buffer), &size), ERROR_MORE_DATA);
    EXPECT_EQ (size, needed);
    EXPECT_EQ (buffer[0], 'x');

    // A data buffer without a size pointer is refused.
    EXPECT_EQ (RegQueryValueExA (product, "0", nullptr, nullptr, reinterpret_cast<BYTE*> (buffer), nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ (RegCloseKey (product), ERROR_SUCCESS);
}

TEST_F (RegistryTest, MissingOrUnsafeValueNamesAreNotFound)
{
    HKEY product = nullptr;
    ASSERT_EQ (RegOpenKeyExA (HKEY_CURRENT_USER, "Software\\RBX-3100 ASIO", 0, KEY_READ, &product), ERROR_SUCCESS);
    char buffer[64];
    // "1" is absent, the others would leave the key's .values folder or name no file, and the
    // empty name asks for a default value this key does not have.
    for (const char* name : { "1", "../0", "..", ".", "", "0/x" })
    {
        SCOPED_TRACE (name);
        DWORD size = sizeof (buffer);
        EXPECT_EQ (RegQueryValueExA (product, name, nullptr, nullptr, reinterpret_cast<BYTE*> (buffer), &size), ERROR_FILE_NOT_FOUND);
    }
    DWORD size = sizeof (buffer);
    // A null name is handled like the empty one.
    EXPECT_EQ (RegQueryValueExA (product, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*> (buffer), &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ (RegCloseKey (product), ERROR_SUCCESS);
}

TEST_F (RegistryTest, RefusesUnknownAndClosedHandles)
{
    HKEY key = nullptr;
    ASSERT_EQ (RegOpenKeyExA (HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\enum", 0, KEY_READ, &key), ERROR_SUCCESS);
    ASSERT_EQ (RegCloseKey (key), ERROR_SUCCESS);
    // A closed handle is unknown from then on: closing it again, opening under it and reading from
    // it all give ERROR_INVALID_HANDLE.
    EXPECT_EQ (RegCloseKey (key), ERROR_INVALID_HANDLE);

    HKEY other = nullptr;
    EXPECT_EQ (RegOpenKeyExA (key, "", 0, KEY_READ, &other), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ (RegQueryValueExA (key, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    // A null result pointer is refused.
    EXPECT_EQ (RegOpenKeyExA (HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // Closing a predefined hive handle is accepted.
    EXPECT_EQ (RegCloseKey (HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F (RegistryTest, HivesWithoutFoldersHaveNoKeys)
{
    HKEY key = nullptr;
    // HKEY_USERS has no folder in this root, so any subkey is not found and the result is set to
    // null.
    EXPECT_EQ (RegOpenKeyExA (HKEY_USERS, "Anything", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ (key, nullptr);
}
} // namespace
