// The extraction folder on a POSIX system's shared temporary folder: its rights, what
// another user leaves at its place, and a release reached through a bind mount. Giving an
// item to another user and mounting need root (as CI runs); without it those tests skip.

#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/Install.h"

#include "RecordingLogger.h"
#include "TestTree.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace fs = std::filesystem;
using namespace kova::test;

namespace {

const uid_t OTHER_USER = 65534;  // nobody
const LogLine INSTALL_COMPLETE{"info", "Installation complete. Looks like everything worked ok."};
const char* const EXTRACTING = "Extracting KOVA ZIP to a temporary directory...";

bool completed(const Log& lines)
{
    return std::find(lines.begin(), lines.end(), INSTALL_COMPLETE) != lines.end();
}

// The lines from the extraction's first on.
Log fromExtraction(const Log& lines)
{
    const auto first = std::find(lines.begin(), lines.end(), LogLine{"info", EXTRACTING});
    return Log(first, lines.end());
}

// What an install logs when it refuses the extraction folder for that reason.
Log refusal(const fs::path& folder, const std::string& reason)
{
    return {{"info", EXTRACTING},
            {"error", "Installer failed!: Unable to extract the KOVA ZIP to " + quoted(folder) + ": " + reason},
            {"info", "Further Information: KOVA ZIP File Valid? Yes. Install Dir Valid? Yes. Docs Dir Valid? Yes."}};
}

struct stat statusOf(const fs::path& item)
{
    struct stat status {};
    EXPECT_EQ(lstat(item.c_str(), &status), 0) << item << ": " << std::strerror(errno);
    return status;
}

// Owner, group and rights of every item below root (root included), links not followed.
std::map<std::string, std::string> ownership(const fs::path& root)
{
    std::map<std::string, std::string> items;
    auto add = [&](const fs::path& item) {
        const struct stat status = statusOf(item);
        items[item.lexically_relative(root).generic_string()] =
            std::to_string(status.st_uid) + ':' + std::to_string(status.st_gid) + ' '
            + std::to_string(status.st_mode);
    };
    add(root);
    if (!fs::is_symlink(root) && fs::is_directory(root)) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
            add(entry.path());
    }
    return items;
}

// Gives the item and everything below it to the other user; links stay links.
void giveToOtherUser(const fs::path& item)
{
    ASSERT_EQ(lchown(item.c_str(), OTHER_USER, OTHER_USER), 0) << item << ": " << std::strerror(errno);
    if (!fs::is_symlink(item) && fs::is_directory(item)) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(item))
            ASSERT_EQ(lchown(entry.path().c_str(), OTHER_USER, OTHER_USER), 0) << entry.path();
    }
}

unsigned rightsOfOthers(const fs::path& item)
{
    return statusOf(item).st_mode & 077;
}

class ExtractionPlace : public testing::Test
{
protected:
    ExtractionPlace()
    {
        fs::create_directories(zip.parent_path());
        writeInstallableReleaseZip(zip);
    }

    Log runInstall(unsigned int options, const fs::path& release)
    {
        RecordingLogger logger;
        install(release.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), options, logger);
        return logger.lines;
    }

    TestTree tree;
    const fs::path zip = tree.root() / "dl" / "KOVA_1.0.zip";
    const fs::path place = tree.extractionDir(zip);
};

class ExtractionPlaceRights : public ExtractionPlace, public testing::WithParamInterface<unsigned int>
{
};

// Only the user may write to the folder that the release is extracted into, or look
// into it: nobody can change the library before it is test-loaded and installed.
TEST_P(ExtractionPlaceRights, FolderIsTheUsersOnly)
{
    ASSERT_TRUE(completed(runInstall(GetParam(), zip)));
    EXPECT_EQ(rightsOfOthers(place), 0u);
}

// An earlier folder of the user's that others may write to (made under umask 000 or 002)
// is still reused, after its rights were taken from them.
TEST_P(ExtractionPlaceRights, EarlierFolderOpenToOthersIsReusedAndClosed)
{
    ASSERT_TRUE(completed(runInstall(OPTION_SIMULATE, zip)));
    fs::permissions(place, fs::perms::all);
    fs::permissions(place / ".kova-extraction", fs::perms::owner_read | fs::perms::owner_write
                                                    | fs::perms::group_read | fs::perms::group_write);

    const Log lines = runInstall(GetParam(), zip);

    const Log extraction = fromExtraction(lines);
    ASSERT_GE(extraction.size(), 2u);
    EXPECT_EQ(extraction[1], (LogLine{"info", "Deleting what an earlier run left in " + quoted(place) + "..."}));
    EXPECT_TRUE(completed(lines)) << lines.back();
    EXPECT_EQ(rightsOfOthers(place), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractionPlaceRights, testing::Values(0u, OPTION_SIMULATE),
                         [](const auto& info) { return info.param == OPTION_SIMULATE ? "Simulated" : "Real"; });

struct OtherUserCase
{
    const char* name;
    // Makes what the other user leaves at the place; elsewhere is a folder of theirs.
    void (*leave)(const fs::path& place, const fs::path& elsewhere);
};

const OtherUserCase OTHER_USER_CASES[] = {
    // A folder open to all with a mark that names it, and their library where the
    // release's will be.
    {"ForgedMark",
     [](const fs::path& place, const fs::path&) {
         fs::create_directory(place);
         fs::permissions(place, fs::perms::all);
         const struct stat status = statusOf(place);
         writeFile(place / ".kova-extraction", "KOVA extraction folder " + std::to_string(status.st_dev) + ':'
                                                   + std::to_string(status.st_ino) + '\n');
         fs::copy_file(fixtures::plainLibrary(), place / "d3d11.dll");
     }},
    {"EmptyFolder",
     [](const fs::path& place, const fs::path&) {
         fs::create_directory(place);
         fs::permissions(place, fs::perms::all);
     }},
    {"FoldersOnly",
     [](const fs::path& place, const fs::path&) { fs::create_directories(place / "KOVA Mod" / "scripts"); }},
    {"LinkToAFolderOfTheirs",
     [](const fs::path& place, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, place); }},
};

class ItemOfAnotherUser : public ExtractionPlace,
                          public testing::WithParamInterface<std::tuple<OtherUserCase, unsigned int>>
{
};

// Whatever another user leaves where the release would be extracted is neither read as
// a mark, nor emptied, removed or extracted into: the install fails before it extracts,
// and says what to do.
TEST_P(ItemOfAnotherUser, IsRefusedAndLeftAsItIs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving an item to another user needs root";
    const auto& [c, options] = GetParam();
    const fs::path elsewhere = tree.root() / "theirs";
    writeTree(elsewhere, {{"their.txt", "another user's file"}});
    fs::create_directories(place.parent_path());
    c.leave(place, elsewhere);
    giveToOtherUser(place);
    giveToOtherUser(elsewhere);
    const auto before = readTree(tree.root());
    const auto owners = ownership(place);
    const auto docs = readTree(tree.docsDir());

    const Log lines = runInstall(options, zip);

    EXPECT_EQ(fromExtraction(lines),
              refusal(place, "it belongs to another user. Set TMPDIR to a folder of your own, or rename the "
                             "KOVA ZIP file."));
    EXPECT_EQ(readTree(tree.root()), before);
    EXPECT_EQ(ownership(place), owners);
    EXPECT_EQ(readTree(tree.docsDir()), docs);
    EXPECT_EQ(readTree(tree.gameBinDir()), (std::map<std::string, std::string>{{"TS4_x64.exe", "game"}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemOfAnotherUser,
                         testing::Combine(testing::ValuesIn(OTHER_USER_CASES), testing::Values(0u, OPTION_SIMULATE)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == OPTION_SIMULATE ? "_Simulated" : "");
                         });

// A folder bound onto another place for the life of the object, in a mount namespace of
// this process's own.
class BindMount
{
public:
    BindMount(const fs::path& folder, const fs::path& place) : place(place)
    {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            throw fs::filesystem_error("cannot make a mount namespace", std::error_code(errno, std::generic_category()));
        fs::create_directories(place);
        if (mount(folder.c_str(), place.c_str(), nullptr, MS_BIND, nullptr) != 0)
            throw fs::filesystem_error("cannot bind", folder, place, std::error_code(errno, std::generic_category()));
    }
    ~BindMount() { umount2(place.c_str(), MNT_DETACH); }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

private:
    fs::path place;
};

class ReleaseThroughABindMount : public ExtractionPlace, public testing::WithParamInterface<unsigned int>
{
};

// A bind mount is no link: no folder on the path to the release is the extraction
// folder, and yet the release lies in it. It is found by what it is, and kept.
TEST_P(ReleaseThroughABindMount, IsKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    ASSERT_TRUE(completed(runInstall(GetParam(), zip)));
    const fs::path inside = place / "KOVA" / "sub";
    fs::create_directories(inside);
    writeInstallableReleaseZip(inside / "KOVA_1.0.zip");
    const std::string release = readFile(inside / "KOVA_1.0.zip");
    const fs::path downloads = tree.home() / "dl";
    BindMount mounted(inside, downloads);
    const auto before = readTree(tree.root());

    const Log lines = runInstall(GetParam(), downloads / "KOVA_1.0.zip");

    EXPECT_EQ(fromExtraction(lines),
              refusal(place, "the KOVA ZIP file itself lies there. Move the KOVA ZIP file elsewhere or rename it."));
    EXPECT_EQ(readTree(tree.root()), before);
    EXPECT_EQ(readFile(inside / "KOVA_1.0.zip"), release);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseThroughABindMount, testing::Values(0u, OPTION_SIMULATE),
                         [](const auto& info) { return info.param == OPTION_SIMULATE ? "Simulated" : "Real"; });

}
