/*
 * Provides the POSIX side of the platform layer: home, temporary and Wine-prefix folders taken
 * from environment variables, library loading through dlopen with a per-thread error code, item
 * identities and owner checks taken from stat, and UTF-8 checks on path conversion.
 * createSafeFolder walks an absolute path one name at a time through open folder descriptors. It
 * follows link targets by splicing their names into the walk, creates missing folders private, and
 * stops at the first item that another user owns or that others may write to. WalkedFolder keeps
 * one open descriptor per folder, so that listing, reading, entering and removing act relative to
 * that folder and not by path. Utf8Names switches the thread's locale for as long as it lives.
 */
#include "Platform.h"

#include "Quoted.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <system_error>
#include <utility>

namespace kova::platform {
namespace {

// Set only by a failed loadLibrary() and read by lastError(); each thread sees its own value, and
// a successful load leaves the previous value in place.
thread_local std::uint32_t loadError = 0;

constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;

std::string environment(const char* name)
{
    // An unset variable and one set to an empty string both give an empty string, so callers treat
    // the two alike.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string winePrefix()
{
    // WINEPREFIX wins; otherwise the default is HOME plus "/.wine". An empty result means neither
    // variable gives a prefix, and the callers then report failure.
    std::string prefix = environment("WINEPREFIX");
    if (prefix.empty()) {
        std::string home = environment("HOME");
        if (home.empty())
            return {};
        prefix = home + "/.wine";
    }
    return prefix;
}

bool isValidUtf8(std::string_view text)
{
    // decodeUtf8 gives the number of bytes the next character takes; a length of zero is treated
    // as a malformed sequence, so one bad byte anywhere rejects the whole text. An empty text is
    // valid.
    for (char32_t c = 0; !text.empty();) {
        const std::size_t length = decodeUtf8(text, c);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

// A locale whose character type is UTF-8; null when the system has none.
locale_t utf8Locale()
{
    // The static initialiser runs once per process. The first name that newlocale accepts is kept
    // for the whole run and never freed; when none is accepted, the null locale is cached instead.
    static const locale_t locale = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (const locale_t candidate = newlocale(LC_CTYPE_MASK, name, locale_t()))
                return candidate;
        }
        return locale_t();
    }();
    return locale;
}

[[noreturn]] void throwIllegalSequence(const std::string& text)
{
    // The offending text goes into the error as its path, so the message shows what failed to
    // convert.
    throw std::filesystem::filesystem_error(
        "Cannot convert character sequence", std::filesystem::path(text),
        std::make_error_code(std::errc::illegal_byte_sequence));
}

}

bool documentsFolder(std::filesystem::path& folder)
{
    // The folder is only put together from HOME; whether it exists is not checked.
    const std::string home = environment("HOME");
    if (home.empty())
        return false;
    folder = std::filesystem::path(home) / "Documents";
    return true;
}

bool documentsFolderNarrow(std::string& folder)
{
    std::filesystem::path path;
    if (!documentsFolder(path))
        return false;
    folder = path.string();
    return true;
}

std::uint32_t tempPath(std::uint32_t size, char* buffer)
{
    // Success returns the length without the terminating NUL. A buffer that is too small is left
    // untouched, and the return is the size it needs including the NUL. Example: with TMPDIR unset
    // the folder is "/tmp/" (5 characters); a size of 5 returns 6, and a size of 6 copies 6 bytes
    // and returns 5.
    std::string folder = environment("TMPDIR");
    if (folder.empty())
        folder = "/tmp";
    if (folder.back() != '/')
        folder += '/';
    if (folder.size() >= size)
        return static_cast<std::uint32_t>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<std::uint32_t>(folder.size());
}

std::uint32_t systemDirectory(char* buffer, std::uint32_t size)
{
    // Follows the same size protocol as tempPath(), and returns 0 when no Wine prefix can be
    // found.
    const std::string prefix = winePrefix();
    if (prefix.empty())
        return 0;
    const std::string folder = prefix + "/drive_c/windows/system32";
    if (folder.size() >= size)
        return static_cast<std::uint32_t>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<std::uint32_t>(folder.size());
}

std::string driveRoot(char letter)
{
    const std::string prefix = winePrefix();
    if (prefix.empty())
        return {};
    // The letter is lowered to match the entries under dosdevices; for example, 'C' gives prefix +
    // "/dosdevices/c:/".
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return prefix + "/dosdevices/" + lower + ":/";
}

Module loadLibrary(const char* file)
{
    // Clears any pending message, so the dlerror() below reports this dlopen's failure only.
    dlerror();
    Module module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (module)
        return module;
    struct stat status {};
    // A name that stat cannot reach counts as a missing module.
    if (::stat(file, &status) != 0) {
        loadError = ERROR_MOD_NOT_FOUND;
    } else {
        // The file is there: either a library it needs is missing, or it is no library.
        const char* reason = dlerror();
        // A dlerror text that mentions a missing file is read as a missing dependency; any other
        // failure on an existing file counts as a bad format.
        const bool dependencyMissing = reason && std::strstr(reason, "No such file or directory");
        loadError = dependencyMissing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT;
    }
    return nullptr;
}

void* exportedSymbol(Module module, const char* name)
{
    return dlsym(module, name);
}

void freeLibrary(Module module)
{
    dlclose(module);
}

std::uint32_t lastError()
{
    return loadError;
}

// The system follows a link named with a separator at its end; the item itself is the
// link.
bool isLink(const std::filesystem::path& path)
{
    std::error_code error;
    // Errors go into the error code and are not thrown, so an item that is missing or unreadable
    // counts as no link.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(withoutTrailingSeparators(path), error));
}

void removeLink(const std::filesystem::path& path)
{
    // remove() deletes a symbolic link itself.
    if (!std::filesystem::remove(withoutTrailingSeparators(path)))
        throw std::filesystem::filesystem_error(
            "cannot remove link", path, std::make_error_code(std::errc::no_such_file_or_directory));
}

// Intentionally empty on POSIX: here, removing an entry depends on the folder's rights and not on
// the file's own.
void makeWritable(const std::filesystem::path&)
{
}

namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

std::string identity(const struct stat& status)
{
    // Joins device and inode as "device:inode", e.g. "2049:131", so two paths to the same item
    // compare equal as strings.
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino);
}

}

std::string itemIdentity(const std::filesystem::path& item)
{
    struct stat status {};
    // Uses stat, so a link is followed and the identity is that of its target; entryIdentity()
    // uses lstat and identifies the link itself.
    if (::stat(item.c_str(), &status) != 0)
        throwErrno("cannot identify", item);
    return identity(status);
}

std::string entryIdentity(const std::filesystem::path& item)
{
    struct stat status {};
    if (::lstat(withoutTrailingSeparators(item).c_str(), &status) != 0)
        throwErrno("cannot identify", item);
    return identity(status);
}

bool isOwnItem(const std::filesystem::path& item)
{
    struct stat status {};
    if (::lstat(withoutTrailingSeparators(item).c_str(), &status) != 0)
        throwErrno("cannot read the owner of", item);
    // Compared with the effective user ID, so an item owned by root fails this check even when
    // running as root only through setuid.
    return status.st_uid == ::geteuid();
}

namespace {

// A file descriptor that closes itself.
class Descriptor
{
public:
    // A negative value means the object holds nothing and will close nothing.
    explicit Descriptor(int descriptor) : descriptor(descriptor) {}
    // The moved-from object is left holding -1, so only one owner closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        // A swap hands this object's old descriptor to the source, whose destructor then closes
        // it.
        std::swap(descriptor, other.descriptor);
        return *this;
    }
    ~Descriptor()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    int get() const { return descriptor; }

private:
    int descriptor;
};

// A folder on a path's way is only passed through: it needs no right to be read.
#ifdef O_PATH
constexpr int PASS_FLAGS = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
// Without O_PATH, every folder on the way has to be readable to be opened.
constexpr int PASS_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
// O_NOFOLLOW makes opening fail when the last name is a link, so a descriptor always refers to a
// real folder.
constexpr int READ_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Gives the folder just created, open as descriptor, the user's own group and mode 0700:
// a folder above with the setgid bit hands down its group and that bit.
void makeOwnPrivateFolder(int descriptor, const std::filesystem::path& folder)
{
    struct stat status {};
    // Works on the open descriptor and not on the path, so the item that gets changed is the one
    // that was just created and opened.
    if (::fstat(descriptor, &status) != 0)
        throwErrno("cannot read", folder);
    // Passing -1 as the owner leaves the owner as it is and changes only the group.
    if (status.st_gid != ::getegid() && ::fchown(descriptor, static_cast<uid_t>(-1), ::getegid()) != 0)
        throwErrno("cannot change the group of", folder);
    // Masking with 07777 also catches an inherited setgid bit: a mode of 02700 fails the test and
    // is reset to 0700. mkdir's 0700 may also be narrowed by the umask, and this call widens it
    // back.
    if ((status.st_mode & 07777) != 0700 && ::fchmod(descriptor, 0700) != 0)
        throwErrno("cannot change the rights of", folder);
}

// Creates the folder of that name in the open folder above, as createPrivateFolder()
// does: false when something is there already. A folder that cannot be made private goes
// again.
bool createPrivateFolderAt(int above, const std::filesystem::path& name, const std::filesystem::path& folder)
{
    // EEXIST also covers a file or link standing under that name; the false return does not tell
    // these apart from a folder.
    if (::mkdirat(above, name.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            return false;
        throwErrno("cannot create directory", folder);
    }
    try {
        const Descriptor created(::openat(above, name.c_str(), READ_FLAGS));
        if (created.get() < 0)
            throwErrno("cannot open folder", folder);
        makeOwnPrivateFolder(created.get(), folder);
    } catch (const std::filesystem::filesystem_error&) {
        ::unlinkat(above, name.c_str(), AT_REMOVEDIR);
        throw;
    }
    return true;
}

}

bool createPrivateFolder(const std::filesystem::path& folder)
{
    // AT_FDCWD resolves a relative name against the working folder.
    return createPrivateFolderAt(AT_FDCWD, withoutTrailingSeparators(folder), folder);
}

void removeEmptyFolder(const std::filesystem::path& folder)
{
    // rmdir() removes nothing but an empty folder; remove() would take a file too.
    if (::rmdir(withoutTrailingSeparators(folder).c_str()) != 0)
        throwErrno("cannot remove folder", folder);
}

namespace {

// The most links that one path may lead through, as Linux allows.
constexpr int MAX_LINKS = 40;

bool isTrustedOwner(uid_t owner)
{
    // Only the current user and root count as trusted owners of a folder on the path.
    return owner == ::geteuid() || owner == 0;
}

bool isOpenToOthers(const struct stat& status)
{
    // The sticky bit keeps others from removing or renaming entries they do not own, so a mode of
    // 01777 passes and 0777 fails.
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0;
}

// Reads the target of the link of that name in the open folder; false when no link is
// there any more.
bool linkTarget(int folder, const std::filesystem::path& name, const std::filesystem::path& item,
                std::string& target)
{
    // readlinkat truncates silently, so a result that fills the buffer may be cut short; the
    // buffer then doubles (256, 512, …) until the result leaves room to spare.
    target.assign(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (length < 0) {
            // ENOENT means the entry has gone, and EINVAL means it is no longer a link; both count
            // as "changed" for the caller.
            if (errno == ENOENT || errno == EINVAL)
                return false;
            throwErrno("cannot read link", item);
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return true;
        }
        target.resize(target.size() * 2);
    }
}

}

PathExposure createSafeFolder(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const fs::path absolute = fs::absolute(folder);
    const fs::path names = absolute.relative_path();
    // The names still to be visited form a queue. A followed link pushes its target's names onto
    // the front, so the walk goes through them before the rest of the original path.
    std::deque<fs::path> pending(names.begin(), names.end());
    // Whether only empty or "." names remain, that is, whether the item found is the last real
    // name on the path.
    const auto restIsEmpty = [&] {
        return std::all_of(pending.begin(), pending.end(),
                           [](const fs::path& name) { return name.empty() || name == "."; });
    };
    // Whether the folder just looked at fails; its owner and rights are those of the open folder.
    const auto exposure = [&](const struct stat& status, const fs::path& item) {
        if (!isTrustedOwner(status.st_uid))
            return PathExposure{PathExposure::OTHER_OWNER, item, restIsEmpty()};
        if (isOpenToOthers(status))
            return PathExposure{PathExposure::OPEN_TO_OTHERS, item, restIsEmpty()};
        return PathExposure{};
    };

    // The folders that the walk went through, the root first, each open.
    std::vector<Descriptor> walked;
    fs::path reached = absolute.root_path();
    // The root is opened without O_NOFOLLOW. Every later folder is opened relative to the
    // descriptor of the one above it, so a rename of a higher folder cannot redirect the walk.
    walked.emplace_back(::open(reached.c_str(), PASS_FLAGS & ~O_NOFOLLOW));
    struct stat status {};
    if (walked.back().get() < 0 || ::fstat(walked.back().get(), &status) != 0)
        throwErrno("cannot open folder", reached);
    if (const PathExposure found = exposure(status, reached); found.kind != PathExposure::NONE)
        return found;

    // What the walk meets when an item changes between two looks at it.
    const auto changed = [&](const fs::path& item) { return PathExposure{PathExposure::CHANGED, item, restIsEmpty()}; };
    // These errors mean the item vanished or stopped being a folder between fstatat and openat, a
    // race that is reported as CHANGED and not thrown.
    const auto vanished = [] { return errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EINVAL; };

    int links = 0;
    while (!pending.empty()) {
        const fs::path name = pending.front();
        pending.pop_front();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            // ".." at the root stays at the root, as the system does; otherwise it drops the last
            // open folder.
            if (walked.size() > 1) {
                walked.pop_back();
                reached = reached.parent_path();
            }
            continue;
        }
        const fs::path item = reached / name;
        const int above = walked.back().get();
        // AT_SYMLINK_NOFOLLOW describes the entry itself, so a link is seen as a link and never
        // followed unchecked.
        if (::fstatat(above, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // Nothing is created that ".." would leave again.
            if (errno != ENOENT || std::find(pending.begin(), pending.end(), "..") != pending.end())
                throwErrno("cannot read", item);
            // Returns false when something appeared in the meantime. The fstatat that follows then
            // judges whatever is there now.
            createPrivateFolderAt(above, name, item);
            if (::fstatat(above, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    return changed(item);
                throwErrno("cannot read", item);
            }
        }
        // A link owned by someone else could point anywhere, so it stops the walk at once.
        if (!isTrustedOwner(status.st_uid)) {
            if (S_ISLNK(status.st_mode))
                return PathExposure{PathExposure::OTHERS_LINK, item, false};
            // A folder is judged once it is open; any other item of theirs stays in the way.
            if (!S_ISDIR(status.st_mode))
                return PathExposure{PathExposure::OTHER_OWNER, item, restIsEmpty()};
        }
        if (S_ISLNK(status.st_mode)) {
            // Links are counted over the whole walk and not per name, so the 41st link followed
            // throws.
            if (++links > MAX_LINKS)
                throw fs::filesystem_error("cannot read", item,
                                           std::make_error_code(std::errc::too_many_symbolic_link_levels));
            std::string target;
            if (!linkTarget(above, name, item, target))
                return changed(item);
            const fs::path targetPath = target;
            const fs::path targetNames = targetPath.relative_path();
            pending.insert(pending.begin(), targetNames.begin(), targetNames.end());
            // An absolute target restarts the walk at the root, keeping only the root's
            // descriptor; a relative one continues from the folder that holds the link.
            if (targetPath.has_root_directory()) {
                walked.erase(walked.begin() + 1, walked.end());
                reached = absolute.root_path();
            }
            continue;
        }
        if (!S_ISDIR(status.st_mode))
            throw fs::filesystem_error("cannot read", item, std::make_error_code(std::errc::not_a_directory));
        const dev_t device = status.st_dev;
        const ino_t inode = status.st_ino;
        // The type and owner were read from the entry before opening. The device and inode must
        // match after opening, or the entry was swapped in between.
        Descriptor next(::openat(above, name.c_str(), PASS_FLAGS));
        if (next.get() < 0) {
            if (vanished())
                return changed(item);
            throwErrno("cannot open folder", item);
        }
        if (::fstat(next.get(), &status) != 0)
            throwErrno("cannot open folder", item);
        if (status.st_dev != device || status.st_ino != inode)
            return changed(item);
        // Owner and rights are judged on the opened folder, the one that the walk goes on through.
        if (const PathExposure found = exposure(status, item); found.kind != PathExposure::NONE)
            return found;
        walked.push_back(std::move(next));
        reached = item;
    }
    // An empty PathExposure means every folder on the path exists and passed the checks.
    return {};
}

struct WalkedFolder::Open
{
    Descriptor descriptor;
};

namespace {

// What a walk holds of the folder that the call gave the descriptor of, or the call's error.
std::unique_ptr<WalkedFolder::Open> opened(int descriptor, const std::filesystem::path& folder)
{
    // Turns a failed open into an exception at construction, so every WalkedFolder holds a valid
    // descriptor.
    if (descriptor < 0)
        throwErrno("cannot open folder", folder);
    return std::make_unique<WalkedFolder::Open>(WalkedFolder::Open{Descriptor(descriptor)});
}

}

// READ_FLAGS (with O_NOFOLLOW) makes a link in the last position fail to open, not be entered.
WalkedFolder::WalkedFolder(const std::filesystem::path& folder)
    : WalkedFolder(folder, opened(::open(withoutTrailingSeparators(folder).c_str(), READ_FLAGS), folder))
{
}

WalkedFolder::WalkedFolder(std::filesystem::path folder, std::unique_ptr<Open> open)
    : folder(std::move(folder)), open(std::move(open))
{
}

WalkedFolder::WalkedFolder(WalkedFolder&& other) noexcept = default;
WalkedFolder::~WalkedFolder() = default;

std::vector<std::filesystem::path> WalkedFolder::names() const
{
    // A listing of its own, so that the folder's descriptor keeps no position.
    const int listed = ::openat(open->descriptor.get(), ".", READ_FLAGS);
    DIR* const listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing) {
        const int error = errno;
        if (listed >= 0)
            ::close(listed);
        throw std::filesystem::filesystem_error("cannot read folder", folder,
                                                std::error_code(error, std::generic_category()));
    }
    std::vector<std::filesystem::path> names;
    // readdir returns null both at the end and on error; errno is cleared before each call so that
    // the two can be told apart afterwards.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        throw std::filesystem::filesystem_error("cannot read folder", folder,
                                                std::error_code(error, std::generic_category()));
    return names;
}

namespace {

ItemStatus itemStatus(const struct stat& status)
{
    ItemStatus item;
    item.kind = S_ISDIR(status.st_mode)   ? ItemStatus::FOLDER
                : S_ISREG(status.st_mode) ? ItemStatus::FILE
                : S_ISLNK(status.st_mode) ? ItemStatus::LINK
                                          : ItemStatus::OTHER;
    // ItemStatus carries only the write and execute bits for group and others; the read bits are
    // not reported.
    item.own = status.st_uid == ::geteuid();
    item.size = static_cast<std::uintmax_t>(status.st_size);
    item.links = static_cast<std::uintmax_t>(status.st_nlink);
    item.othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    item.othersMayEnter = (status.st_mode & (S_IXGRP | S_IXOTH)) != 0;
    return item;
}

}

ItemStatus WalkedFolder::status() const
{
    struct stat status {};
    if (::fstat(open->descriptor.get(), &status) != 0)
        throwErrno("cannot read", folder);
    return itemStatus(status);
}

ItemStatus WalkedFolder::status(const std::filesystem::path& name) const
{
    struct stat status {};
    // Does not follow a final link, so a link shows up as LINK and not as its target.
    if (::fstatat(open->descriptor.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throwErrno("cannot read", folder / name);
    return itemStatus(status);
}

std::string WalkedFolder::identity(const std::filesystem::path& name) const
{
    struct stat status {};
    if (::fstatat(open->descriptor.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throwErrno("cannot identify", folder / name);
    // Qualified so that it calls the file-local "device:inode" helper and not this member
    // function.
    return kova::platform::identity(status);
}

std::string WalkedFolder::read(const std::filesystem::path& name, std::size_t size) const
{
    // Not blocked by a pipe put there, nor led elsewhere by a link.
    const Descriptor file(::openat(open->descriptor.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    // O_NONBLOCK keeps a FIFO put there from blocking the open. The regular-file check below then
    // rejects it, and O_NOFOLLOW rejects a link.
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0)
        throwErrno("cannot read", folder / name);
    if (!S_ISREG(status.st_mode))
        throw std::filesystem::filesystem_error("cannot read", folder / name,
                                                std::make_error_code(std::errc::invalid_argument));
    std::string text(size, '\0');
    std::size_t filled = 0;
    // Reads at most size bytes and retries on EINTR. A shorter file ends the loop at end of file,
    // and the text is trimmed to what was read.
    while (filled < size) {
        const ssize_t count = ::read(file.get(), text.data() + filled, size - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throwErrno("cannot read", folder / name);
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    text.resize(filled);
    return text;
}

WalkedFolder WalkedFolder::enter(const std::filesystem::path& name) const
{
    // Opens relative to this folder's descriptor, so the child is found where this folder is now,
    // whatever its path has become.
    return WalkedFolder(folder / name, opened(::openat(open->descriptor.get(), name.c_str(), READ_FLAGS), folder / name));
}

void WalkedFolder::takeRightsFromOthers() const
{
    struct stat status {};
    const int descriptor = open->descriptor.get();
    // Keeps the owner's bits and the setuid, setgid and sticky bits: 0755 becomes 0700, and 02775
    // becomes 02700. A mode already closed to others is not touched.
    if (::fstat(descriptor, &status) != 0
        || ((status.st_mode & 077) != 0 && ::fchmod(descriptor, status.st_mode & 07700) != 0))
        throwErrno("cannot change the rights of", folder);
}

void WalkedFolder::removeEmptyFolder(const std::filesystem::path& name) const
{
    // Fails on a folder that is not empty, and on anything that is not a folder.
    if (::unlinkat(open->descriptor.get(), name.c_str(), AT_REMOVEDIR) != 0)
        throwErrno("cannot remove folder", folder / name);
}

void WalkedFolder::removeFile(const std::filesystem::path& name) const
{
    // Without AT_REMOVEDIR this removes a file or the link itself, never a folder.
    if (::unlinkat(open->descriptor.get(), name.c_str(), 0) != 0)
        throwErrno("cannot remove", folder / name);
}

// libarchive converts entry names between the archive's character set and the one of
// the thread's locale; the thread's locale is made a UTF-8 one for the conversion.
Utf8Names::Utf8Names()
{
    // When no UTF-8 locale exists, the thread keeps its locale and previous is not set, so the
    // destructor restores nothing.
    if (const locale_t locale = utf8Locale())
        previous = uselocale(locale);
}

Utf8Names::~Utf8Names()
{
    // uselocale returns the thread's earlier locale handle, and putting it back undoes the switch
    // made in the constructor.
    if (previous)
        uselocale(static_cast<locale_t>(previous));
}

std::filesystem::path pathFromUtf8(const std::string& text)
{
    // Rejects malformed UTF-8 rather than creating a path from bytes that could not be converted
    // back.
    if (!isValidUtf8(text))
        throwIllegalSequence(text);
    return std::filesystem::path(text);
}

std::string utf8FromPath(const std::filesystem::path& path)
{
    // On POSIX, string() gives the stored bytes as they are; that is why they are checked here as
    // UTF-8 before being handed on.
    std::string text = path.string();
    if (!isValidUtf8(text))
        throwIllegalSequence(text);
    return text;
}

}
