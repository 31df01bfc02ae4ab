#pragma once

// Temporary folders and the environment for the tests of the Windows build, which run under Wine
// (scripts/wine-run.sh): drives D: to H: are empty folders of the build tree,
// C: is the test prefix's own drive.

#include <filesystem>
#include <string>

#include "TestFiles.h"

namespace kova::test {

// The value of an environment variable of the process, empty when it is not set.
std::string environment(const char* name);

// A new folder below the system's temporary folder, deleted with its contents.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    // The folder's text, which expected texts extend with literal backslash paths.
    std::string text() const;

private:
    std::filesystem::path folder;
};

// Moves an item aside for the lifetime of the object and puts it back then. Only in the
// build folder's Wine prefix: the items are the system's own.
class MovedAside
{
public:
    explicit MovedAside(std::filesystem::path item);
    ~MovedAside();

    MovedAside(const MovedAside&) = delete;
    MovedAside& operator=(const MovedAside&) = delete;

private:
    std::filesystem::path item;
    std::filesystem::path aside;
};

}
