#pragma once

// ZIP fixtures written with libarchive's write side.

#include <filesystem>
#include <string>
#include <vector>

namespace kova::test {

struct ZipEntry
{
    std::string name;             // archive name, '/' separators, bytes (backslashes too) as given
    std::string contents;         // file data; ignored for folders
    bool isDirectory = false;     // a folder entry (give its name a trailing '/')
    std::string symlinkTarget;    // not empty: a symbolic-link entry pointing there
    // A name that is not ASCII is flagged as UTF-8, as today's ZIP tools write it;
    // false writes its bytes without the flag, as older tools did.
    bool utf8Flag = true;
};

// Writes the entries, in order, as a new deflated ZIP file. Raises std::runtime_error.
void writeZip(const std::filesystem::path& zipPath, const std::vector<ZipEntry>& entries);

// An entry's name as the ZIP file stores it, and whether it is flagged as UTF-8.
struct StoredName
{
    std::string name;
    bool utf8Flag;
};

// The names of the file's entries in the order of its central directory. Raises
// std::runtime_error when the local and the central header of an entry differ.
std::vector<StoredName> storedNames(const std::filesystem::path& zipPath);

// The seven entries of a release ZIP (forward slashes), each file holding its own name.
// With folders, the folder entries come before their files.
std::vector<ZipEntry> releaseEntries(bool withFolders = true);

// Writes a valid release ZIP.
void writeReleaseZip(const std::filesystem::path& zipPath, bool withFolders = true);

// Incompressible bytes, the same for the same size and seed.
std::string randomBytes(std::size_t size, unsigned seed = 42);

}
