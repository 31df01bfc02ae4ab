#pragma once

// The library's only contact with the operating system. Platform_win.cpp holds the
// Windows implementation; Platform_posix.cpp maps each call onto a default Wine
// set-up, so the rest of the library runs unchanged on POSIX systems.

#include <cstdint>
#include <filesystem>
#include <string>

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

// The path without the separators it ends in: "lnk/" names the item lnk itself, as "lnk"
// does, never what a link there leads to (which the system would follow). A root keeps
// its separator.
inline std::filesystem::path withoutTrailingSeparators(const std::filesystem::path& path)
{
    std::filesystem::path::string_type text = path.native();
    const std::size_t root = path.root_path().native().size();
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

// Deletes a file or folder tree bottom-up; a link met at any level, the top included
// (also named with a separator at its end), is deleted as a link. Nothing to delete is no
// error. Raises std::filesystem::filesystem_error.
void removeTree(const std::filesystem::path& path);

// Clears a file's read-only attribute, which stops Windows from deleting or replacing
// it. Does nothing to a link, a folder or a missing item, and nothing at all on POSIX
// systems, where a file's own permissions do not stop its deletion. Raises
// std::filesystem::filesystem_error.
void makeWritable(const std::filesystem::path& file);

// A text that tells the folder (or the one a link leads to) apart from every other item
// on the machine while it exists: device and inode; on Windows volume serial number and
// file index. A copy of the folder has another. Raises std::filesystem::filesystem_error.
std::string itemIdentity(const std::filesystem::path& folder);

// The path of an existing item with every link on the way resolved, the item's own
// included, and without "." or "..": realpath; on Windows GetFinalPathNameByHandleW.
// Raises std::filesystem::filesystem_error.
std::filesystem::path finalPath(const std::filesystem::path& path);

// Removes an empty folder and nothing else: a file, or a folder that is not empty, stays
// and raises std::filesystem::filesystem_error. What a link leads to is never touched (on
// Windows the call takes a link to a folder away as a link).
void removeEmptyFolder(const std::filesystem::path& folder);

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
