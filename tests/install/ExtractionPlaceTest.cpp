// The extraction folder on a POSIX system's shared temporary folder: its rights, what
// another user leaves at its place, a release reached through a bind mount, and a
// temporary folder that others could swap. Giving an item to another user or to root and
// mounting need root (as CI runs); without it those tests skip.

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

struct ItemInsideCase
{
    const char* name;
    bool earlierInstall;  // the user's folder there is the marked one of an earlier install
    // Puts another user's item into the user's folder at the place, somewhere that others
    // may write to; returns that item.
    fs::path (*put)(const fs::path& place);
};

const ItemInsideCase ITEM_INSIDE_CASES[] = {
    // An unmarked folder of the user's, open to all from an older run, with another
    // user's tree of folders only in it.
    {"FoldersOnly", false,
     [](const fs::path& place) {
         fs::create_directories(place / "theirs/a/b/c");
         fs::create_directories(place / "KOVA Mod/scripts");
         fs::permissions(place, fs::perms::all);
         giveToOtherUser(place / "theirs");
         return place / "theirs";
     }},
    // The user's marked folder of an earlier install, with another user's file in a
    // folder that others may write to.
    {"MarkedFolder", true,
     [](const fs::path& place) {
         fs::permissions(place / "KOVA Mod/scripts", fs::perms::all);
         writeFile(place / "KOVA Mod/scripts/theirs.py", "another user's file");
         giveToOtherUser(place / "KOVA Mod/scripts/theirs.py");
         return place / "KOVA Mod/scripts/theirs.py";
     }},
};

class ItemOfAnotherUserInside : public ExtractionPlace, public testing::WithParamInterface<ItemInsideCase>
{
};

// Another user's item anywhere in the user's folder at the place is neither deleted nor
// extracted over: the install fails before it deletes anything, names the item, and the
// user's folders there no longer let others write to them.
TEST_P(ItemOfAnotherUserInside, IsRefusedBeforeAnythingIsDeleted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving an item to another user needs root";
    if (GetParam().earlierInstall)
        ASSERT_TRUE(completed(runInstall(OPTION_SIMULATE, zip)));
    fs::create_directories(place.parent_path());
    const fs::path item = GetParam().put(place);
    const auto before = readTree(tree.root());

    const Log lines = runInstall(0, zip);

    EXPECT_EQ(fromExtraction(lines),
              refusal(place, "it holds " + quoted(item)
                                 + ", which belongs to another user. Move it away or rename the KOVA ZIP file."));
    EXPECT_EQ(readTree(tree.root()), before);
    for (const auto& [name, owner] : ownership(place)) {
        if (fs::is_directory(fs::symlink_status(place / name)) && statusOf(place / name).st_uid == geteuid())
            EXPECT_EQ(rightsOfOthers(place / name) & 022, 0u) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemOfAnotherUserInside, testing::ValuesIn(ITEM_INSIDE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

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


// A temporary folder that someone other than the user and root could swap for one of
// their own, once the install has made and checked its folder there.
struct UnsafeTempCase
{
    const char* name;
    bool otherUser;  // whether the case gives an item to another user
    // Lays out the folders below root and returns the temporary folder.
    fs::path (*make)(const fs::path& root);
    // What the refusal says after "the temporary folder <the folder>".
    std::string (*says)(const fs::path& root);
};

// Below root: "shared", made as /tmp is (root's, sticky, open to all), and "open", root's
// and open to all without the sticky bit (a /tmp set up wrongly).
void makeSharedFolders(const fs::path& root)
{
    fs::create_directory(root / "shared");
    fs::permissions(root / "shared", fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(root / "open");
    fs::permissions(root / "open", fs::perms::all);
}

const UnsafeTempCase UNSAFE_TEMP_CASES[] = {
    {"FolderThatAnotherUserMadeFirst", true,
     [](const fs::path& root) {
         fs::create_directory(root / "shared/vtmp");
         fs::permissions(root / "shared/vtmp", fs::perms::all);
         giveToOtherUser(root / "shared/vtmp");
         return root / "shared/vtmp";
     },
     [](const fs::path&) { return std::string(": it belongs to another user"); }},
    {"OpenFolderWithoutStickyBit", false, [](const fs::path& root) { return root / "open"; },
     [](const fs::path&) { return std::string(": others may write to it"); }},
    {"LinkOfAnotherUser", true,
     [](const fs::path& root) {
         fs::create_directory(root / "shared/theirs");
         fs::create_directory_symlink(root / "shared/theirs", root / "shared/vtmp");
         giveToOtherUser(root / "shared/theirs");
         giveToOtherUser(root / "shared/vtmp");
         return root / "shared/vtmp";
     },
     [](const fs::path& root) {
         return ": it is reached through another user's link " + quoted(root / "shared/vtmp");
     }},
    // A folder of the user's in one of another user's, who can rename it away.
    {"InAFolderOfAnotherUser", true,
     [](const fs::path& root) {
         fs::create_directory(root / "shared/vtmp");
         giveToOtherUser(root / "shared/vtmp");
         fs::create_directory(root / "shared/vtmp/mine");
         fs::permissions(root / "shared/vtmp/mine", fs::perms::owner_all);
         return root / "shared/vtmp/mine";
     },
     [](const fs::path& root) {
         return ", which lies in " + quoted(root / "shared/vtmp") + ": it belongs to another user";
     }},
    // The user's own link is no better than where it leads.
    {"OwnLinkToAnOpenFolder", false,
     [](const fs::path& root) {
         fs::create_directory_symlink(root / "open", root / "shared/link");
         return root / "shared/link";
     },
     [](const fs::path& root) { return ", which leads to " + quoted(root / "open") + ": others may write to it"; }},
    // Nothing is created in a folder that others may write to.
    {"MissingInAnOpenFolder", false, [](const fs::path& root) { return root / "open/new/deeper"; },
     [](const fs::path& root) { return ", which lies in " + quoted(root / "open") + ": others may write to it"; }},
};

class UnsafeTemporaryFolder : public ExtractionPlace,
                              public testing::WithParamInterface<std::tuple<UnsafeTempCase, unsigned int>>
{
};

// The install ends before anything is created, changed or loaded, with a refusal that
// names the folder, says what is wrong and what to do.
TEST_P(UnsafeTemporaryFolder, IsRefusedBeforeAnythingIsCreated)
{
    const auto& [c, options] = GetParam();
    if (c.otherUser && geteuid() != 0)
        GTEST_SKIP() << "giving an item to another user needs root";
    const fs::path root = tree.root() / "machine";
    fs::create_directory(root);
    makeSharedFolders(root);
    const fs::path temp = c.make(root);
    tree.setTempDirVariable(temp.string());
    const auto before = readTree(tree.root());
    const auto owners = ownership(tree.root());

    const Log lines = runInstall(options, zip);

    const std::string refused = "Installer failed!: Unable to extract the KOVA ZIP to the temporary folder "
                                + quoted(temp.string() + '/') + c.says(root) + ". Set TMPDIR to a folder of your own.";
    EXPECT_EQ(fromExtraction(lines),
              (Log{{"info", EXTRACTING},
                   {"error", refused},
                   {"info", "Further Information: KOVA ZIP File Valid? Yes. Install Dir Valid? Yes. "
                            "Docs Dir Valid? Yes."}}));
    EXPECT_EQ(readTree(tree.root()), before);
    EXPECT_EQ(ownership(tree.root()), owners);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeTemporaryFolder,
                         testing::Combine(testing::ValuesIn(UNSAFE_TEMP_CASES), testing::Values(0u, OPTION_SIMULATE)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == OPTION_SIMULATE ? "_Simulated" : "");
                         });

struct SafeTempCase
{
    const char* name;
    // Lays out the folders below root and returns the folder that the temporary folder lies in.
    fs::path (*make)(const fs::path& root);
};

const SafeTempCase SAFE_TEMP_CASES[] = {
    {"StickyFolderOfRoot", [](const fs::path& root) { return root / "shared"; }},
    {"OwnPrivateFolder",
     [](const fs::path& root) {
         fs::create_directory(root / "mine");
         fs::permissions(root / "mine", fs::perms::owner_all);
         return root / "mine";
     }},
    {"OwnLinkToIt",
     [](const fs::path& root) {
         fs::create_directory(root / "mine");
         fs::permissions(root / "mine", fs::perms::owner_all);
         fs::create_directory_symlink(root / "mine", root / "shared/link");
         return root / "shared/link";
     }},
    {"LinkOfRootToAStickyFolderOfRoot",
     [](const fs::path& root) {
         fs::create_directory_symlink(root / "shared", root / "root-link");
         return root / "root-link";
     }},
};

class SafeTemporaryFolder : public ExtractionPlace, public testing::WithParamInterface<SafeTempCase>
{
};

// These install as before. The folders that the install creates for a temporary folder
// that is missing only the user may write to, whatever the umask.
TEST_P(SafeTemporaryFolder, InstallsAndWhatItCreatesIsTheUsersOnly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making folders and links of root needs root";
    const fs::path root = tree.root() / "machine";
    fs::create_directory(root);
    makeSharedFolders(root);
    const fs::path above = GetParam().make(root);
    tree.setTempDirVariable((above / "new/deeper").string());
    const unsigned rightsAbove = statusOf(fs::canonical(above)).st_mode & 07777;

    const mode_t umaskBefore = umask(0);
    const Log lines = runInstall(0, zip);
    umask(umaskBefore);

    EXPECT_TRUE(completed(lines)) << lines.back();
    EXPECT_EQ(statusOf(fs::canonical(above)).st_mode & 07777, rightsAbove);
    for (const char* created : {"new", "new/deeper"})
        EXPECT_EQ(statusOf(above / created).st_mode & 07777, 0700u) << created;
    EXPECT_EQ(readTree(tree.gameBinDir()).count("d3d11.dll"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeTemporaryFolder, testing::ValuesIn(SAFE_TEMP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}
