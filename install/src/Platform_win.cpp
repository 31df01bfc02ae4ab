#include "Platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace kova::platform {

bool documentsFolder(std::filesystem::path& folder)
{
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK)
        return false;
    folder = std::filesystem::path(buffer);
    return true;
}

bool documentsFolderNarrow(std::string& folder)
{
    char buffer[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK)
        return false;
    folder = buffer;
    return true;
}

std::uint32_t tempPath(std::uint32_t size, char* buffer)
{
    // Asked in UTF-16 and given as UTF-8: the ANSI form would garble a non-ASCII user name.
    wchar_t wide[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, wide);
    if (length == 0 || length > MAX_PATH)
        return 0;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, int(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return 0;
    if (std::uint32_t(bytes) >= size)
        return std::uint32_t(bytes) + 1;
    WideCharToMultiByte(CP_UTF8, 0, wide, int(length), buffer, bytes, nullptr, nullptr);
    buffer[bytes] = '\0';
    return std::uint32_t(bytes);
}

std::uint32_t systemDirectory(char* buffer, std::uint32_t size)
{
    return GetSystemDirectoryA(buffer, size);
}

std::string driveRoot(char letter)
{
    return std::string(1, letter) + ":\\";
}

Module loadLibrary(const char* file)
{
    // The name is UTF-8, which LoadLibraryA would read in the ANSI code page.
    return reinterpret_cast<Module>(LoadLibraryW(pathFromUtf8(file).c_str()));
}

void* exportedSymbol(Module module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void freeLibrary(Module module)
{
    FreeLibrary(static_cast<HMODULE>(module));
}

std::uint32_t lastError()
{
    return GetLastError();
}

namespace {

[[noreturn]] void throwLastError(const char* what, const std::filesystem::path& path)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(int(GetLastError()), std::system_category()));
}

// The tag of a reparse point, read from its directory entry without opening it (which
// would fetch a cloud file); 0 when it cannot be read. The path names the entry without
// a separator after its name.
DWORD reparseTag(const std::filesystem::path& path)
{
    WIN32_FIND_DATAW data{};
    const HANDLE search = FindFirstFileW(path.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(search);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
}

bool isLinkWithAttributes(const std::filesystem::path& path, DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
           && isLinkTag(reparseTag(path));
}

}

// mingw's std::filesystem does not see links (symlink_status follows them); the
// attributes and the reparse tag do. A path that ends in a separator gives the attributes
// of what a link there leads to: the link itself is named without it.
bool isLink(const std::filesystem::path& path)
{
    const std::filesystem::path item = withoutTrailingSeparators(path);
    return isLinkWithAttributes(item, GetFileAttributesW(item.c_str()));
}

void removeLink(const std::filesystem::path& path)
{
    // A link to a folder is a folder entry itself, removed as an (empty) folder.
    const std::filesystem::path item = withoutTrailingSeparators(path);
    const DWORD attributes = GetFileAttributesW(item.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!(folder ? RemoveDirectoryW(item.c_str()) : DeleteFileW(item.c_str())))
        throwLastError("cannot remove link", path);
}

void makeWritable(const std::filesystem::path& path)
{
    const std::filesystem::path file = withoutTrailingSeparators(path);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)
        || (attributes & FILE_ATTRIBUTE_DIRECTORY) || isLinkWithAttributes(file, attributes))
        return;
    if (!SetFileAttributesW(file.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)))
        throwLastError("cannot make writable", file);
}

namespace {

// Volume serial number and file index of the item opened with these flags. Only the
// attributes are read; a folder opens only with backup semantics.
std::string identity(const std::filesystem::path& item, DWORD flags)
{
    const HANDLE handle = CreateFileW(item.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throwLastError("cannot identify", item);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = GetFileInformationByHandle(handle, &information);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!read)
        throw std::filesystem::filesystem_error("cannot identify", item,
                                                std::error_code(int(error), std::system_category()));
    return std::to_string(information.dwVolumeSerialNumber) + ':'
           + std::to_string((std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow);
}

}

std::string itemIdentity(const std::filesystem::path& item)
{
    return identity(item, 0);
}

std::string entryIdentity(const std::filesystem::path& item)
{
    return identity(withoutTrailingSeparators(item), FILE_FLAG_OPEN_REPARSE_POINT);
}

// The temporary folder that Windows gives lies in the user's profile, which only the
// user (and administrators) may write to: no owner is checked.
bool isOwnItem(const std::filesystem::path&)
{
    return true;
}

bool createPrivateFolder(const std::filesystem::path& folder)
{
    // The folder takes the rights of the user's temporary folder it lies in.
    if (CreateDirectoryW(folder.c_str(), nullptr))
        return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        return false;
    throwLastError("cannot create directory", folder);
}

void removeEmptyFolder(const std::filesystem::path& folder)
{
    if (!RemoveDirectoryW(withoutTrailingSeparators(folder).c_str()))
        throwLastError("cannot remove folder", folder);
}

// The temporary folder lies in the user's profile, which only the user may change.
PathExposure createSafeFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(withoutTrailingSeparators(folder));
    return {};
}

// Windows walks by path, as the temporary folder it walks in is the user's own.
struct WalkedFolder::Open
{
};

WalkedFolder::WalkedFolder(const std::filesystem::path& folder) : WalkedFolder(folder, nullptr) {}

WalkedFolder::WalkedFolder(std::filesystem::path folder, std::unique_ptr<Open> open)
    : folder(std::move(folder)), open(std::move(open))
{
}

WalkedFolder::WalkedFolder(WalkedFolder&& other) noexcept = default;
WalkedFolder::~WalkedFolder() = default;

std::vector<std::filesystem::path> WalkedFolder::names() const
{
    std::vector<std::filesystem::path> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

namespace {

// An item's status read from its folder's entry, without opening the item.
ItemStatus itemStatus(const std::filesystem::path& item)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(item.c_str(), GetFileExInfoStandard, &data))
        throwLastError("cannot read", item);
    ItemStatus status;
    if (isLinkWithAttributes(item, data.dwFileAttributes)) {
        status.kind = ItemStatus::LINK;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        status.kind = ItemStatus::FOLDER;
    } else {
        status.kind = ItemStatus::FILE;
        status.size = (std::uintmax_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return status;
}

}

ItemStatus WalkedFolder::status() const
{
    return itemStatus(withoutTrailingSeparators(folder));
}

ItemStatus WalkedFolder::status(const std::filesystem::path& name) const
{
    return itemStatus(folder / name);
}

std::string WalkedFolder::identity(const std::filesystem::path& name) const
{
    return entryIdentity(folder / name);
}

std::string WalkedFolder::read(const std::filesystem::path& name, std::size_t size) const
{
    const std::filesystem::path item = folder / name;
    if (itemStatus(item).kind != ItemStatus::FILE)
        throw std::filesystem::filesystem_error("cannot read", item, std::make_error_code(std::errc::invalid_argument));
    std::ifstream stream(item, std::ios::binary);
    std::string text(size, '\0');
    stream.read(text.data(), std::streamsize(size));
    if (stream.bad() || !stream.is_open())
        throw std::filesystem::filesystem_error("cannot read", item, std::make_error_code(std::errc::io_error));
    text.resize(std::size_t(stream.gcount()));
    return text;
}

WalkedFolder WalkedFolder::enter(const std::filesystem::path& name) const
{
    return WalkedFolder(folder / name);
}

void WalkedFolder::takeRightsFromOthers() const
{
}

void WalkedFolder::removeEmptyFolder(const std::filesystem::path& name) const
{
    platform::removeEmptyFolder(folder / name);
}

void WalkedFolder::removeFile(const std::filesystem::path& name) const
{
    const std::filesystem::path item = folder / name;
    if (isLink(item)) {
        removeLink(item);
        return;
    }
    makeWritable(item);
    if (!DeleteFileW(item.c_str()))
        throwLastError("cannot remove", item);
}

Utf8Names::Utf8Names() = default;
Utf8Names::~Utf8Names() = default;

std::filesystem::path pathFromUtf8(const std::string& text)
{
    // u8path converts to the native UTF-16 form and throws on malformed input.
    return std::filesystem::u8path(text);
}

std::string utf8FromPath(const std::filesystem::path& path)
{
    return path.u8string();
}

}
