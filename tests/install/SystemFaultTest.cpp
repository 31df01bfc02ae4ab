// Faults of the system at one moment of an install: a disk too full for the mark, items
// that cannot be deleted, another program that puts something where the install is about
// to create its folder. Each fault is made at the system call where it would happen.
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
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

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

}
