#pragma once

// A temporary folder of its own for each test, removed with everything in it, and
// the update files and odd entries the update-file tests put there.

#include <juce_core/juce_core.h>

#include "UpdateFileMaker.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

using UpdateFileImage = std::vector<std::uint8_t>;

class UpdateFileFolder
{
public:
    UpdateFileFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("qrv150-updfile-" + juce::Uuid().toString()))
    {
        require (folder.createDirectory().wasOk(), "cannot make the folder");
    }

    ~UpdateFileFolder() { folder.deleteRecursively(); }

    UpdateFileFolder (const UpdateFileFolder&) = delete;
    UpdateFileFolder& operator= (const UpdateFileFolder&) = delete;

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File write (const juce::String& name, const UpdateFileImage& bytes) const
    {
        const auto target = file (name);
        require (updatefile::writeFile (pathOf (target), bytes)
                     && target.getSize() == static_cast<juce::int64> (bytes.size()),
                 "cannot write " + target.getFullPathName().toStdString());
        return target;
    }

    juce::File writeValid (const juce::String& name, const std::string& versionText = "1.05") const
    {
        updatefile::UpdateFileSpec spec;
        spec.versionText = versionText;
        return write (name, updatefile::makeUpdateFileImage (spec));
    }

    juce::File makeDirectory (const juce::String& name) const
    {
        const auto target = file (name);
        require (target.createDirectory().wasOk(), "cannot make " + target.getFullPathName().toStdString());
        return target;
    }

    // Two links that point at each other: every lookup through them fails. Nothing
    // where links cannot be made (Windows without the privilege).
    std::optional<juce::File> makeSymlinkLoop (const juce::String& name) const
    {
        if (! makeSymlink (file (name + ".other"), name) || ! makeSymlink (file (name), name + ".other"))
            return std::nullopt;

        return file (name);
    }

    // A link called name that points at target; false where links cannot be made.
    bool makeSymlink (const juce::File& target, const juce::String& name) const
    {
        std::error_code error;
        std::filesystem::create_symlink (pathOf (target), pathOf (file (name)), error);
        return ! error;
    }

    // A file of the given size that holds no data blocks; false where the file
    // system cannot make one.
    bool makeSparse (const juce::String& name, std::uintmax_t size) const
    {
        const auto path = pathOf (file (name));
        if (! updatefile::writeFile (path, {}))
            return false;
        std::error_code error;
        std::filesystem::resize_file (path, size, error);
        return ! error;
    }

   #if ! JUCE_WINDOWS
    // A named pipe: opening it for reading would wait for a writer.
    bool makeFifo (const juce::String& name) const
    {
        return mkfifo (file (name).getFullPathName().toRawUTF8(), 0600) == 0;
    }
   #endif

    // Whatever the folder cannot make fails its user at once (a test, a benchmark):
    // a test whose files were never written would pass its "no file" cases untested.
    static void require (bool done, const std::string& what)
    {
        if (! done)
            throw std::runtime_error ("UpdateFileFolder: " + what);
    }

    static std::filesystem::path pathOf (const juce::File& f)
    {
        return std::filesystem::u8path (f.getFullPathName().toRawUTF8());
    }

    const juce::File folder;
};
