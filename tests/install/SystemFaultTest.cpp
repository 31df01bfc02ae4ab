// Faults of the system at one moment of an install: a disk too full for the mark, items
// that cannot be deleted, another program that puts something where the install is about
// to create its folder, a folder swapped for a link while a walk opens it, a look at an
// item that fails. Each fault is made at the system call where it would happen.
// This program defines those calls itself: the library's calls, through the C++ library,
// reach these first, and they hand on to the C library's own (RTLD_NEXT).

#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/Install.h"

#include "RecordingLogger.h"
#include "TestTree.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kova::test;

namespace {

// What the calls below do besides their work; nothing while empty.
struct Faults
{
    // Runs before the folder is created.
    std::function<void(const fs::path& folder)> beforeCreating;
    // Whether deleting the item fails, as for a file in use.
    std::function<bool(const fs::path& item)> refuseDeleting;
    int refused = 0;
    // Runs before a call opens the item (openat), and after it with the descriptor it
    // gave (-1 when it failed).
    std::function<void(const fs::path& item)> beforeOpening;
    std::function<void(const fs::path& item, int descriptor)> afterOpening;
    // Runs before a call looks at the item (stat, lstat, fstatat): the error that the
    // look fails with, or 0.
    std::function<int(const fs::path& item)> looking;
};

Faults faults;

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

fs::path pathAt(int folder, const char* name)
{
    if (folder == AT_FDCWD || name[0] == '/')
        return name;
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? fs::path(std::string(target, std::size_t(length))) / name : fs::path(name);
}

bool refused(const fs::path& item)
{
    if (!faults.refuseDeleting || !faults.refuseDeleting(item))
        return false;
    ++faults.refused;
    errno = EBUSY;
    return true;
}

}

extern "C" int mkdir(const char* path, mode_t mode)
{
    static const auto call = next<int (*)(const char*, mode_t)>("mkdir");
    if (faults.beforeCreating)
        faults.beforeCreating(path);
    return call(path, mode);
}

extern "C" int mkdirat(int folder, const char* name, mode_t mode)
{
    static const auto call = next<int (*)(int, const char*, mode_t)>("mkdirat");
    if (faults.beforeCreating)
        faults.beforeCreating(pathAt(folder, name));
    return call(folder, name, mode);
}

extern "C" int rmdir(const char* path)
{
    static const auto call = next<int (*)(const char*)>("rmdir");
    return refused(path) ? -1 : call(path);
}

extern "C" int remove(const char* path)
{
    static const auto call = next<int (*)(const char*)>("remove");
    return refused(path) ? -1 : call(path);
}

extern "C" int unlinkat(int folder, const char* name, int flags)
{
    static const auto call = next<int (*)(int, const char*, int)>("unlinkat");
    return refused(pathAt(folder, name)) ? -1 : call(folder, name, flags);
}

extern "C" int openat(int folder, const char* name, int flags, ...)
{
    static const auto call = next<int (*)(int, const char*, int, ...)>("openat");
    int mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, int);
        va_end(arguments);
    }
    if (!faults.beforeOpening && !faults.afterOpening)
        return call(folder, name, flags, mode);
    const fs::path item = pathAt(folder, name);
    if (faults.beforeOpening)
        faults.beforeOpening(item);
    const int descriptor = call(folder, name, flags, mode);
    const int error = errno;
    if (faults.afterOpening)
        faults.afterOpening(item, descriptor);
    errno = error;
    return descriptor;
}

namespace {

bool lookFails(int folder, const char* name)
{
    if (!faults.looking)
        return false;
    const int error = faults.looking(pathAt(folder, name));
    errno = error;
    return error != 0;
}

}

extern "C" int stat(const char* path, struct stat* status)
{
    static const auto call = next<int (*)(const char*, struct stat*)>("stat");
    return lookFails(AT_FDCWD, path) ? -1 : call(path, status);
}

extern "C" int lstat(const char* path, struct stat* status)
{
    static const auto call = next<int (*)(const char*, struct stat*)>("lstat");
    return lookFails(AT_FDCWD, path) ? -1 : call(path, status);
}

extern "C" int fstatat(int folder, const char* name, struct stat* status, int flags)
{
    static const auto call = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return lookFails(folder, name) ? -1 : call(folder, name, status, flags);
}

namespace {

const LogLine INSTALL_COMPLETE{"info", "Installation complete. Looks like everything worked ok."};

bool completed(const Log& lines)
{
    return std::find(lines.begin(), lines.end(), INSTALL_COMPLETE) != lines.end();
}

// The failure line of an install, or an empty text.
std::string failure(const Log& lines)
{
    for (const LogLine& line : lines) {
        if (line.level == "error")
            return line.message;
    }
    return {};
}

class SystemFault : public testing::Test
{
protected:
    SystemFault() { writeInstallableReleaseZip(zip); }
    ~SystemFault() override { faults = {}; }

    Log runInstall(unsigned int options = 0)
    {
        RecordingLogger logger;
        install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), options, logger);
        return logger.lines;
    }

    TestTree tree;
    const fs::path zip = tree.root() / "KOVA_1.0.zip";
    const fs::path extracted = tree.extractionDir(zip);
};

// A folder or a link that another program puts where the install creates its folder, after
// the install looked and before it creates the folder, gets neither the mark nor the release.
TEST_F(SystemFault, SomethingPutWhereTheFolderIsCreated)
{
    const fs::path notes = tree.root() / "notes";
    writeTree(notes, {{"diary.txt", "user's diary"}});
    struct Case
    {
        const char* name;
        void (*put)(const fs::path& notes, const fs::path& folder);
        // Whether what was put there is still there as it was.
        bool (*unchanged)(const fs::path& notes, const fs::path& folder);
    };
    const Case cases[] = {
        {"a link to the user's folder",
         [](const fs::path& notes, const fs::path& folder) { fs::create_directory_symlink(notes, folder); },
         [](const fs::path& notes, const fs::path& folder) { return isLinkTo(folder, notes); }},
        {"an empty folder", [](const fs::path&, const fs::path& folder) { fs::create_directory(folder); },
         [](const fs::path&, const fs::path& folder) { return !isLink(folder) && fs::is_empty(folder); }},
        {"a file", [](const fs::path&, const fs::path& folder) { writeFile(folder, "another program's"); },
         [](const fs::path&, const fs::path& folder) { return readFile(folder) == "another program's"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool put = false;
        faults.beforeCreating = [&](const fs::path& folder) {
            if (folder == extracted && !put) {
                put = true;
                c.put(notes, extracted);
            }
        };

        const Log lines = runInstall();

        faults = {};
        ASSERT_TRUE(put) << "the folder was never created";
        EXPECT_EQ(failure(lines), "Installer failed!: Unable to extract the KOVA ZIP to " + quoted(extracted)
                                      + ": something else appeared there while the installer was creating it. "
                                        "Move it away or rename the KOVA ZIP file.");
        EXPECT_TRUE(c.unchanged(notes, extracted));
        EXPECT_EQ(readTree(notes), (std::map<std::string, std::string>{{"diary.txt", "user's diary"}}));
        EXPECT_EQ(readTree(tree.docsDir()), (std::map<std::string, std::string>{{"Mods/", ""}}));
        removeTree(extracted);
    }
}

// Too full a disk for the mark: the folder that the install has just created goes again,
// and a later install, with room on the disk, works.
TEST_F(SystemFault, MarkThatCannotBeWritten)
{
    // Files may grow no longer (the process ignores the signal and gets EFBIG).
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit full{0, limit.rlim_max};
    const auto before = readTree(tree.root());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);

    const Log lines = runInstall();

    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(failure(lines), "Installer failed!: Unable to mark the extraction directory " + quoted(extracted)
                                  + ": File too large");
    EXPECT_FALSE(fs::exists(extracted));
    EXPECT_EQ(readTree(tree.root()), before);

    EXPECT_TRUE(completed(runInstall())) << "the next install";
}

// An install that ends while it deletes what an earlier run left in its folder leaves the
// folder marked, whatever could be deleted before: the next install empties it.
TEST_F(SystemFault, LeftoversThatCannotBeDeleted)
{
    struct Case
    {
        const char* name;
        bool (*refuse)(const fs::path& item, const fs::path& folder);
        bool interrupts;  // whether the install meets the fault
    };
    const Case cases[] = {
        {"nothing but the mark can be deleted",
         [](const fs::path& item, const fs::path& folder) {
             const fs::path inside = item.lexically_relative(folder);
             return !inside.empty() && *inside.begin() != ".." && inside != "." && inside != ".kova-extraction";
         },
         true},
        // The run ends after everything in the folder was deleted.
        {"the folder itself cannot be deleted",
         [](const fs::path& item, const fs::path& folder) { return item == folder; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole release is left by a simulated install.
        ASSERT_TRUE(completed(runInstall(OPTION_SIMULATE)));
        faults.refuseDeleting = [&](const fs::path& item) { return c.refuse(item, extracted); };

        const Log interrupted = runInstall();

        faults.refuseDeleting = nullptr;
        if (c.interrupts) {
            EXPECT_FALSE(completed(interrupted) || faults.refused == 0);
            // The library's own refusal, with the item and the system's reason.
            const std::string lead = "Installer failed!: Unable to extract the KOVA ZIP to " + quoted(extracted)
                                     + ": cannot delete \"" + extracted.string() + "/";
            const std::string end = "\": Device or resource busy. Move it away or rename the KOVA ZIP file.";
            const std::string message = failure(interrupted);
            EXPECT_TRUE(message.rfind(lead, 0) == 0 && message.size() > lead.size() + end.size()
                        && message.compare(message.size() - end.size(), end.size(), end) == 0)
                << message;
        }
        const Log next = runInstall();
        EXPECT_TRUE(completed(next)) << failure(next) << " after: " << failure(interrupted);
        EXPECT_EQ(readTree(tree.gameBinDir()).count("d3d11.dll"), 1u);
        removeTree(extracted);
    }
}

// The user's folders that a walk must never reach: a Wine prefix's Public folders, empty
// as a new prefix has them.
const char* const PUBLIC_FOLDERS[] = {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"};

// The names of the items of a tree (as readTree() gives them) outside one folder of it.
std::vector<std::string> namesOutside(const fs::path& root, const fs::path& folder)
{
    const std::string inside = folder.lexically_relative(root).generic_string() + '/';
    std::vector<std::string> names;
    for (const auto& item : readTree(root)) {
        if (item.first.rfind(inside, 0) != 0)
            names.push_back(item.first);
    }
    return names;
}

// A folder inside the extraction place that becomes a link to the user's Public folder
// whenever a walk opens it, and is the folder again whenever something looks at it (as
// another user swaps them, timed with inotify): the walk never enters the link, nothing
// outside the place is lost, and the install fails with the library's refusal.
TEST_F(SystemFault, FolderSwappedForALinkWhenAWalkOpensIt)
{
    const fs::path publicFolder = tree.winePrefix() / "drive_c/users/Public";
    // The link waits outside the place, and is exchanged with the folder.
    const fs::path slot = tree.root() / "slot";
    fs::create_directory_symlink(publicFolder, slot);
    const fs::path probe = tree.root() / "probe";
    fs::create_directory(probe);
    if (renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, slot.c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "this file system cannot exchange two items: " << std::strerror(errno);
    renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, slot.c_str(), RENAME_EXCHANGE);

    struct Case
    {
        const char* name;
        // What an earlier run left at the place: its marked folder, or else the user's
        // own folder with folders only, unmarked.
        bool marked;
        int firstSwappedOpen;  // the first open of the swapped folder that meets the link
    };
    const Case cases[] = {
        // The look through the place, before anything is deleted.
        {"folders only, from the first open", false, 1},
        // The walk that deletes.
        {"folders only, from the second open", false, 2},
        {"a marked folder, from the first open", true, 1},
        {"a marked folder, from the second open", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : PUBLIC_FOLDERS)
            fs::create_directories(publicFolder / folder);
        fs::path victim = extracted / "KOVA Mod/scripts";
        if (c.marked) {
            ASSERT_TRUE(completed(runInstall(OPTION_SIMULATE)));
        } else {
            victim = extracted / "a/b/c/y5";
            for (int i = 0; i < 10; ++i)
                fs::create_directories(extracted / "a/b/c" / ("y" + std::to_string(i)));
            fs::permissions(extracted, fs::perms::owner_all);
        }
        const std::vector<std::string> before = namesOutside(tree.root(), extracted);
        bool swapped = false;
        bool enteredPublic = false;
        int opens = 0;
        const auto exchange = [&] {
            ASSERT_EQ(renameat2(AT_FDCWD, victim.c_str(), AT_FDCWD, slot.c_str(), RENAME_EXCHANGE), 0)
                << std::strerror(errno);
            swapped = !swapped;
        };
        faults.beforeOpening = [&](const fs::path& item) {
            if (item == victim && ++opens >= c.firstSwappedOpen && !swapped)
                exchange();
        };
        faults.looking = [&](const fs::path& item) {
            if (item == victim && swapped)
                exchange();
            return 0;
        };
        faults.afterOpening = [&](const fs::path&, int descriptor) {
            if (descriptor >= 0) {
                std::error_code ignored;
                const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), ignored);
                const fs::path inside = opened.lexically_relative(publicFolder);
                if (!inside.empty() && *inside.begin() != "..")
                    enteredPublic = true;
            }
        };

        const Log lines = runInstall();

        faults = {};
        if (swapped)
            exchange();
        EXPECT_GE(opens, c.firstSwappedOpen) << "the folder was never opened that often";
        EXPECT_FALSE(enteredPublic);
        EXPECT_EQ(failure(lines), "Installer failed!: Unable to extract the KOVA ZIP to " + quoted(extracted) + ": "
                                      + quoted(victim)
                                      + " in it changed while the installer was reading it. Move it away or rename "
                                        "the KOVA ZIP file.");
        EXPECT_EQ(namesOutside(tree.root(), extracted), before);
        for (const char* folder : PUBLIC_FOLDERS)
            EXPECT_TRUE(fs::is_directory(publicFolder / folder)) << folder;
        removeTree(extracted);
    }
}

// A look that fails between the check of the temporary folder and the extraction ends the
// install with the library's own refusal, never with a raw error of the file system; a
// later install works.
TEST_F(SystemFault, LookThatFailsBeforeTheExtraction)
{
    struct Case
    {
        const char* name;
        fs::path item;  // what cannot be looked at once the install has created its folder
        std::string failure;
    };
    const fs::path mark = extracted / ".kova-extraction";
    const Case cases[] = {
        {"the new folder, when it is marked", extracted,
         "Unable to mark the extraction directory " + quoted(extracted) + ": Input/output error"},
        {"the mark, when the entries are checked against it", mark,
         "Unable to extract the KOVA ZIP to " + quoted(extracted) + ": cannot read " + quoted(mark)
             + ": Input/output error. Move it away or rename the KOVA ZIP file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool created = false;
        faults.beforeCreating = [&](const fs::path& folder) { created = created || folder == extracted; };
        faults.looking = [&](const fs::path& item) { return created && item == c.item ? EIO : 0; };

        const Log lines = runInstall();

        faults = {};
        EXPECT_TRUE(created);
        EXPECT_EQ(failure(lines), "Installer failed!: " + c.failure);
        EXPECT_FALSE(fs::exists(tree.gameBinDir() / "d3d11.dll"));
        const Log next = runInstall();
        EXPECT_TRUE(completed(next)) << failure(next);
        removeTree(extracted);
        removeTree(tree.gameBinDir() / "d3d11.dll");
    }
}

// The walk that deletes a leftover of folders only removes each with a call that removes
// nothing but an empty folder: a file that another program of the user's puts into one
// meanwhile fails the removal and stays, whichever open of that part of the tree it
// comes before.
TEST_F(SystemFault, FilePutIntoALeftoverWhileItIsDeleted)
{
    const fs::path folder = extracted / "a/b";
    bool deletingWalkMetIt = false;
    for (int open = 1;; ++open) {
        SCOPED_TRACE("before open " + std::to_string(open) + " in " + folder.string());
        fs::create_directories(folder / "c");
        fs::permissions(extracted, fs::perms::owner_all);
        int opens = 0;
        bool put = false;
        faults.beforeOpening = [&](const fs::path& item) {
            const fs::path inside = item.lexically_relative(folder);
            if (!inside.empty() && *inside.begin() != ".." && ++opens == open && !put) {
                put = true;
                writeFile(folder / "new.txt", "the user's new file");
            }
        };

        const Log lines = runInstall();

        faults = {};
        if (!put)
            break;
        EXPECT_FALSE(completed(lines));
        // The empty folder c may have gone.
        const auto left = readTree(folder);
        EXPECT_TRUE(left.count("new.txt") && left.at("new.txt") == "the user's new file");
        deletingWalkMetIt = deletingWalkMetIt || failure(lines).find(": cannot delete ") != std::string::npos;
        removeTree(extracted);
    }
    EXPECT_TRUE(deletingWalkMetIt) << "the file never came during the deleting walk";
}

// A folder on the temporary folder's path that goes away while the check opens it ends
// the install before anything is created there, with the advice to try again.
TEST_F(SystemFault, TemporaryFolderThatChangesWhileItIsChecked)
{
    const fs::path above = tree.root() / "vt";
    const fs::path moved = tree.root() / "vt-moved";
    fs::create_directory(above);
    fs::permissions(above, fs::perms::owner_all);
    tree.setTempDirVariable((above / "deeper").string());
    faults.beforeOpening = [&](const fs::path& item) {
        if (item == above && !fs::exists(moved))
            fs::rename(above, moved);
    };

    const Log lines = runInstall();

    faults = {};
    EXPECT_EQ(failure(lines), "Installer failed!: Unable to extract the KOVA ZIP to the temporary folder "
                                  + quoted((above / "deeper").string() + '/') + ", which lies in " + quoted(above)
                                  + ": it changed while the installer was checking it. Try again.");
    EXPECT_TRUE(fs::is_empty(moved));
    EXPECT_FALSE(fs::exists(above));
}

}
