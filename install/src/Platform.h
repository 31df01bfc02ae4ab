#pragma once

// The library's only contact with the operating system. Platform_win.cpp holds the
// Windows implementation; Platform_posix.cpp maps each call onto a default Wine
// set-up, so the rest of the library runs unchanged on POSIX systems.

#include <cstdint>
#ifdef _WIN32
#include <cwctype>
#endif
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kova::platform {

// SHGetFolderPathW(CSIDL_PERSONAL): the user's documents folder; false on failure.
bool documentsFolder(std::filesystem::path& folder);

// SHGetFolderPathA(CSIDL_PERSONAL): the same folder as narrow text; false on failure.
bool documentsFolderNarrow(std::string& folder);

// GetTempPath(size, buffer) as UTF-8 text: the length written without its NUL, 0 on
// failure. The text ends with a separator. A result >= size means the buffer was too small.
std::uint32_t tempPath(std::uint32_t size, char* buffer);

// GetSystemDirectoryA(buffer, size): 0 on failure, otherwise the length of the
// NUL-terminated text (or the size needed when it did not fit).
std::uint32_t systemDirectory(char* buffer, std::uint32_t size);

// The root folder of a drive letter, ending in a separator ("C:\" on Windows); empty
// when the machine has no drives at all.
std::string driveRoot(char letter);

using Module = void*;

// LoadLibrary of a UTF-8 file name: null on failure, with the reason in lastError().
Module loadLibrary(const char* file);
// GetProcAddress: non-null when the module exports the name.
void* exportedSymbol(Module module, const char* name);
// FreeLibrary.
void freeLibrary(Module module);
// GetLastError after a failed loadLibrary: 126 for a missing file or dependency,
// 193 for a file that is not a loadable library.
std::uint32_t lastError();

// The length of the root at the start of a path's text: "/" on POSIX systems; on Windows
// "C:\", "\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\" and the like, each
// with the separator after it when there is one. 0 for a relative path.
inline std::size_t rootLength(const std::filesystem::path::string_type& text)
{
    const auto isSeparator = [&](std::size_t position) {
        return position < text.size()
               && (text[position] == std::filesystem::path::preferred_separator || text[position] == '/');
    };
#ifdef _WIN32
    // The position after the name that starts at position, and after the separator behind it.
    const auto skipElement = [&](std::size_t position) {
        while (position < text.size() && !isSeparator(position))
            ++position;
        return isSeparator(position) ? position + 1 : position;
    };
    if (isSeparator(0) && isSeparator(1)) {
        // "\\?\" and "\\.\" lead a device path: "\\?\C:\", "\\?\Volume{...}\" or
        // "\\?\UNC\server\share\". Anything else is "\\server\share\".
        if (text.size() >= 4 && (text[2] == L'?' || text[2] == L'.') && isSeparator(3)) {
            if (text.size() >= 8 && std::towupper(text[4]) == L'U' && std::towupper(text[5]) == L'N'
                && std::towupper(text[6]) == L'C' && isSeparator(7))
                return skipElement(skipElement(8));
            return skipElement(4);
        }
        return skipElement(skipElement(2));
    }
    const std::size_t drive = text.size() >= 2 && text[1] == L':' ? 2 : 0;
    return isSeparator(drive) ? drive + 1 : drive;
#else
    return isSeparator(0) ? 1 : 0;
#endif
}

// The path without the separators it ends in: "lnk/" names the item lnk itself, as "lnk"
// does, never what a link there leads to (which the system would follow). A root keeps
// its separator.
inline std::filesystem::path withoutTrailingSeparators(const std::filesystem::path& path)
{
    std::filesystem::path::string_type text = path.native();
    const std::size_t root = rootLength(text);
    const auto isSeparator = [](std::filesystem::path::value_type c) {
        return c == std::filesystem::path::preferred_separator || c == '/';
    };
    while (text.size() > root && isSeparator(text.back()))
        text.pop_back();
    return text;
}

// Whether the item is itself a link: a symbolic link, or on Windows a reparse point
// whose tag isLinkTag() accepts (symbolic links and junctions). False for a missing
// item. The link is never followed, also when the path ends in a separator.
bool isLink(const std::filesystem::path& path);

// Whether a Windows reparse point with this tag stands for another item. Symbolic links,
// junctions and every other name surrogate do; cloud placeholders, deduplicated files
// and the like are the files and folders they seem. Tag 0 is no tag at all: the system
// did not say (Wine gives it for host links), and such an item is never entered.
constexpr bool isLinkTag(std::uint32_t tag)
{
    constexpr std::uint32_t MOUNT_POINT = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT (junctions)
    constexpr std::uint32_t SYMLINK = 0xA000000C;      // IO_REPARSE_TAG_SYMLINK
    constexpr std::uint32_t NAME_SURROGATE = 0x20000000;  // IsReparseTagNameSurrogate()
    return tag == 0 || tag == MOUNT_POINT || tag == SYMLINK || (tag & NAME_SURROGATE) != 0;
}

// Deletes a link itself, never what it points to, also when the path ends in a separator.
// Raises std::filesystem::filesystem_error.
void removeLink(const std::filesystem::path& path);

// Clears a file's read-only attribute, which stops Windows from deleting or replacing
// it. Does nothing to a link, a folder or a missing item, and nothing at all on POSIX
// systems, where a file's own permissions do not stop its deletion. Raises
// std::filesystem::filesystem_error.
void makeWritable(const std::filesystem::path& file);

// A text that tells the item (or the one a link leads to) apart from every other item
// on the machine while it exists: device and inode; on Windows volume serial number and
// file index. A copy of the item has another. Raises std::filesystem::filesystem_error.
std::string itemIdentity(const std::filesystem::path& item);

// The same for the item itself: a link is not followed.
std::string entryIdentity(const std::filesystem::path& item);

// Whether the item itself (a link is not followed) belongs to the user who runs this
// process: its owner is the effective user. Always true on Windows, where the library
// relies on the temporary folder that the system gives being the user's own. Raises
// std::filesystem::filesystem_error.
bool isOwnItem(const std::filesystem::path& item);

// Creates a folder that only the user may write to or read (mode 0700; on Windows the
// rights of the folder it lies in). On POSIX systems it belongs to the user's own group
// and has no setgid bit, whatever the folder it lies in hands down, so that nothing made
// in it belongs to a group of others. False when something exists there already; raises
// std::filesystem::filesystem_error for any other failure.
bool createPrivateFolder(const std::filesystem::path& folder);

// Removes an empty folder and nothing else: a file, or a folder that is not empty, stays
// and raises std::filesystem::filesystem_error. What a link leads to is never touched (on
// Windows the call takes a link to a folder away as a link).
void removeEmptyFolder(const std::filesystem::path& folder);

// What lets somebody other than the user and root change what a folder's path leads to.
struct PathExposure
{
    enum Kind
    {
        NONE,
        OTHER_OWNER,     // a folder on the way belongs to another user
        OPEN_TO_OTHERS,  // group or others may write to a folder on the way that has no sticky bit
        OTHERS_LINK,     // a link on the way belongs to another user
        CHANGED,         // an item on the way changed while the walk looked at it
    };
    Kind kind = NONE;
    // The folder or link, by the path that the walk took to it: a link's target replaces
    // the link, and ".." goes up from where the walk is.
    std::filesystem::path item;
    // Whether that folder is the one the path leads to, not one above it.
    bool isEnd = false;
};

// Makes sure that only the user and root can change what the folder's path leads to,
// creating what is missing of it. The path is walked from the root, each folder opened
// in the one above it without following a link; a link of the user's or root's is read
// and its target walked the same way. Each folder must belong to the user or root, and
// group and others may write to it only when it has the sticky bit (as /tmp has); an
// item of another user of any other kind fails as OTHER_OWNER. A missing folder is
// created as createPrivateFolder() does, once every folder above it passed. Returns the
// first item that fails (nothing has been created then) or NONE. Raises
// std::filesystem::filesystem_error, naming the item, for the user's own item that is
// no folder and for any failure of the system. On Windows, where the temporary
// folder lies in the user's profile, it creates what is missing and checks nothing.
PathExposure createSafeFolder(const std::filesystem::path& folder);

// An item as a walk sees it: the item itself, a link not followed.
struct ItemStatus
{
    enum Kind
    {
        FOLDER,
        FILE,
        LINK,   // on Windows a reparse point that isLinkTag() accepts
        OTHER,  // a device, a pipe, a socket
    };
    Kind kind = OTHER;
    bool own = true;          // belongs to the user (always on Windows, as isOwnItem())
    std::uintmax_t size = 0;  // of a file
    std::uintmax_t links = 1; // the names the item has (hard links)
    // What group and others may do with it: write to it, and enter it if it is a folder.
    // Neither on Windows, where the temporary folder is the user's own.
    bool othersMayWrite = false;
    bool othersMayEnter = false;
};

// A folder that a walk holds while it looks at, enters and removes what is in it. On
// POSIX systems it stays open, and everything in it is reached relative to it (fstatat,
// openat with O_NOFOLLOW, unlinkat): a look at an entry and what the walk then enters
// or removes by that name are the same item, whatever is renamed on the way to it, and
// a link is never entered. On Windows it is the folder's path. Every call raises
// std::filesystem::filesystem_error, naming the item.
class WalkedFolder
{
public:
    // Opens the folder itself; a link there is not followed but fails.
    explicit WalkedFolder(const std::filesystem::path& folder);
    WalkedFolder(WalkedFolder&& other) noexcept;
    WalkedFolder& operator=(WalkedFolder&&) = delete;
    WalkedFolder(const WalkedFolder&) = delete;
    WalkedFolder& operator=(const WalkedFolder&) = delete;
    ~WalkedFolder();

    const std::filesystem::path& path() const { return folder; }
    // The names of the entries, without "." and "..".
    std::vector<std::filesystem::path> names() const;
    // The folder itself, and the entry of that name.
    ItemStatus status() const;
    ItemStatus status(const std::filesystem::path& name) const;
    // As entryIdentity().
    std::string identity(const std::filesystem::path& name) const;
    // The start of the regular file of that name, at most size bytes; a link there is
    // not followed but fails.
    std::string read(const std::filesystem::path& name, std::size_t size) const;
    // The folder of that name in this one. On POSIX systems a link there (also one put
    // there since the last look) fails with ELOOP or ENOTDIR instead of being entered.
    WalkedFolder enter(const std::filesystem::path& name) const;
    // Takes every right of group and others away from this folder. Nothing on Windows.
    void takeRightsFromOthers() const;
    // Removes the empty folder of that name and nothing else, as removeEmptyFolder().
    void removeEmptyFolder(const std::filesystem::path& name) const;
    // Removes the file or link of that name; a link goes as a link, a read-only file too.
    // A missing item fails.
    void removeFile(const std::filesystem::path& name) const;

    // What the system holds open for the folder: on POSIX systems its descriptor;
    // nothing on Windows, which walks by path.
    struct Open;

private:
    WalkedFolder(std::filesystem::path folder, std::unique_ptr<Open> open);

    std::filesystem::path folder;
    std::unique_ptr<Open> open;
};

// While it lives, libarchive reads and gives entry names as UTF-8 on this thread,
// whatever the process's locale. Windows' libarchive converts names through UTF-16
// and needs nothing.
class Utf8Names
{
public:
    Utf8Names();
    ~Utf8Names();
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    void* previous = nullptr;
};

// UTF-8 text to a path and back. Text that is not valid UTF-8 raises
// std::filesystem::filesystem_error (illegal_byte_sequence), as on Windows.
std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8FromPath(const std::filesystem::path& path);

}
