#pragma once

// Files, folders and fixtures for the tests of the Windows build, which run under Wine
// (tests/windows/wine-run.sh): drives D: to H: are empty folders of the build tree,
// C: is the test prefix's own drive.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kova::test {

// The libraries built from tests/install/fixtures, each named d3d11.dll.
namespace fixtures {
std::filesystem::path plainLibrary();           // loadable, exports neither version function
std::filesystem::path reshadeLibrary();         // exports ReShadeVersion
std::filesystem::path gshadeLibrary();          // exports GShadeVersion
std::filesystem::path reshadeGShadeLibrary();   // exports both
std::filesystem::path notALibrary();            // a text file
}

// The twelve libraries the mod needs, in the order they are checked.
const std::vector<std::string>& requisiteLibraryNames();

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

// Moves an item aside for the lifetime of the object and puts it back then.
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

// Writes a file, creating its folders.
void writeFile(const std::filesystem::path& file, const std::string& contents);
std::string readFile(const std::filesystem::path& file);

// Every item below folder by its relative path with '/' separators: a file maps to
// its contents, a folder (its path ending in '/') to an empty string.
std::map<std::string, std::string> readTree(const std::filesystem::path& folder);
void writeTree(const std::filesystem::path& root, const std::map<std::string, std::string>& items);

}
