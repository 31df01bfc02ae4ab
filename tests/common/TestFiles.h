#pragma once

// Files, folders and fixture libraries for the tests of both builds: the Linux one
// and the Windows one that runs under Wine.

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

// Writes a file, creating its folders. Raises std::runtime_error.
void writeFile(const std::filesystem::path& file, const std::string& contents);
// Returns the file's contents, or raises std::runtime_error.
std::string readFile(const std::filesystem::path& file);

// Every item below folder by its relative path with '/' separators: a file maps to
// its contents, a folder (its path ending in '/') to an empty string.
std::map<std::string, std::string> readTree(const std::filesystem::path& folder);
// Creates the items of a readTree() map below root.
void writeTree(const std::filesystem::path& root, const std::map<std::string, std::string>& items);

}
