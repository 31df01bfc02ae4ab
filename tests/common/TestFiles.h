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

// A relative path written in UTF-8 with '/' ("KOVA Mod/scripts/Log.py"), with the
// platform's preferred separator, as the library's log lines show it.
std::filesystem::path native(const std::string& generic);

// Whether the program runs under Wine rather than on Windows or a POSIX system.
bool isWine();

#ifdef _WIN32
// Whether the program runs under Wine in the build folder's own prefix, the only place
// where tests may create and delete machine-wide folders (the game's folders, the
// user's Documents, system32, drives D: to H:). When not, why not in reason.
bool inDisposablePrefix(std::string& reason);
// What a test program says when it refuses to run outside that prefix.
std::string disposablePrefixRefusal(const std::string& reason);
// Raises std::runtime_error with that text unless inDisposablePrefix(); called before
// anything machine-wide is changed.
void requireDisposablePrefix();

// Under Wine: the host's name of a Windows path, and a program of the host started
// without waiting for its end.
std::string hostName(const std::filesystem::path& path);
void startOnHost(const std::vector<std::string>& command);
#endif

// Whether the item itself is a symbolic link (on Windows: any reparse point).
bool isLink(const std::filesystem::path& path);
// Whether link is a link that leads to the folder or file target.
bool isLinkTo(const std::filesystem::path& link, const std::filesystem::path& target);

// Makes link a symbolic link to the folder target. Wine's CreateSymbolicLinkW creates
// nothing, so under Wine the link is made by the POSIX ln of the host; the program
// sees it as a reparse point, as it would see a link on Windows.
void makeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);
// Whether a link to a file shows as a link: Wine shows it as the plain file it leads to.
bool fileLinksShow();
// Whether the system's API deletes a link to a folder: Wine looks at the folder the link
// leads to, which is not empty, and fails (ERROR_DIR_NOT_EMPTY).
bool folderLinksAreRemovable();
// Whether renaming a link to a folder moves the link: Wine moves the folder it leads to.
bool folderLinksMoveAsLinks();
// Makes link a symbolic link to the file target. Under Wine the host's ln makes it, and
// the program sees the file itself there (fileLinksShow() is false).
void makeFileLink(const std::filesystem::path& target, const std::filesystem::path& link);

// Deletes a file or folder tree; a link is deleted as a link, never entered. Nothing
// to delete is no error. (Under Wine, which can neither delete a folder link nor stop
// std::filesystem::remove_all from entering one, the host's rm does it.)
void removeTree(const std::filesystem::path& path);

}
