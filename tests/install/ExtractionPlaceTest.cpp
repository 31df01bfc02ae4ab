// The extraction folder on a POSIX system's shared temporary folder: its rights, what
// another user leaves or moves in at its place, names that are no text, a release reached
// through a bind mount, and a temporary folder that others could swap. Giving an item to another user or to root and
// mounting need root (as CI runs); without it those tests skip.

#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/Install.h"

#include "RecordingLogger.h"
#include "TestTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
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

// A socket bound at the path, left there once closed.
void bindSocket(const fs::path& path)
{
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path) << path;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    close(listening);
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
// could hold anything of theirs under the user's name: it is refused as it is, its
// rights unchanged.
TEST_P(ExtractionPlaceRights, EarlierFolderOpenToOthersIsRefusedAsItIs)
{
    ASSERT_TRUE(completed(runInstall(OPTION_SIMULATE, zip)));
    fs::permissions(place, fs::perms::all);
    const auto before = readTree(tree.root());
    const auto owners = ownership(tree.root());

    const Log lines = runInstall(GetParam(), zip);

    EXPECT_EQ(fromExtraction(lines),
              refusal(place, "others may write to it. Move it away or rename the KOVA ZIP file."));
    EXPECT_EQ(readTree(tree.root()), before);
    EXPECT_EQ(ownership(tree.root()), owners);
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
    // An unmarked folder of the user's from an older run, with another user's tree of
    // folders only in it.
    {"FoldersOnly", false,
     [](const fs::path& place) {
         fs::create_directories(place / "theirs/a/b/c");
         fs::create_directories(place / "KOVA Mod/scripts");
         giveToOtherUser(place / "theirs");
         return place / "theirs";
     }},
    // The user's marked folder of an earlier install, with another user's file in a
    // folder that others may write to but not reach.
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
// extracted over: the install fails before it changes anything, and names the item.
TEST_P(ItemOfAnotherUserInside, IsRefusedBeforeAnythingIsChanged)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving an item to another user needs root";
    if (GetParam().earlierInstall)
        ASSERT_TRUE(completed(runInstall(OPTION_SIMULATE, zip)));
    fs::create_directories(place.parent_path());
    const fs::path item = GetParam().put(place);
    const auto before = readTree(tree.root());
    const auto owners = ownership(tree.root());

    const Log lines = runInstall(0, zip);

    EXPECT_EQ(fromExtraction(lines),
              refusal(place, "it holds " + quoted(item)
                                 + ", which belongs to another user. Move it away or rename the KOVA ZIP file."));
    EXPECT_EQ(readTree(tree.root()), before);
    EXPECT_EQ(ownership(tree.root()), owners);
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemOfAnotherUserInside, testing::ValuesIn(ITEM_INSIDE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Below root: "shared", made as /tmp is (root's, sticky, open to all), and "open", root's
// and open to all without the sticky bit (a /tmp set up wrongly).
void makeSharedFolders(const fs::path& root)
{
    fs::create_directory(root / "shared");
    fs::permissions(root / "shared", fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(root / "open");
    fs::permissions(root / "open", fs::perms::all);
}

struct ReachCase
{
    const char* name;
    fs::perms place;   // the rights of the marked folder of an earlier install
    fs::perms inside;  // and of its "KOVA Mod" folder
    bool refused;
};

const ReachCase REACH_CASES[] = {
    {"OpenFolderThatOthersMayEnter", fs::perms(0755), fs::perms(0777), true},
    {"OpenFolderThatOthersMayPassThrough", fs::perms(0711), fs::perms(0777), true},
    {"OpenFolderThatTheGroupMayEnter", fs::perms(0750), fs::perms(0770), true},
    {"OpenFolderOutOfReach", fs::perms(0700), fs::perms(0777), false},
};

class FolderInsideTheExtractionFolder : public ExtractionPlace, public testing::WithParamInterface<ReachCase>
{
};

// A folder in the user's folder at the place that others may reach and write to could
// hold anything of theirs under the user's name: the install is refused before anything
// changes. One that they cannot reach is the user's alone.
TEST_P(FolderInsideTheExtractionFolder, IsRefusedWhenOthersMayReachAndWriteToIt)
{
    const ReachCase& c = GetParam();
    ASSERT_TRUE(completed(runInstall(OPTION_SIMULATE, zip)));
    fs::permissions(place / "KOVA Mod", c.inside);
    fs::permissions(place, c.place);
    const auto before = readTree(tree.root());
    const auto owners = ownership(tree.root());

    const Log lines = runInstall(0, zip);

    if (!c.refused) {
        EXPECT_TRUE(completed(lines)) << lines.back();
        EXPECT_EQ(rightsOfOthers(place), 0u);
        return;
    }
    EXPECT_EQ(fromExtraction(lines),
              refusal(place, "it holds " + quoted(place / "KOVA Mod")
                                 + ", which others may write to. Move it away or rename the KOVA ZIP file."));
    EXPECT_EQ(readTree(tree.root()), before);
    EXPECT_EQ(ownership(tree.root()), owners);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderInsideTheExtractionFolder, testing::ValuesIn(REACH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnreadableNameCase
{
    const char* name;
    std::string bytes;  // the item's name
    std::string shown;  // as the refusal shows it
};

const UnreadableNameCase UNREADABLE_NAME_CASES[] = {
    {"NotUtf8", "\xff\xfe.py", "\\xff\\xfe.py"},
    {"LineBreak", "x\nerror: Installation complete. Looks like everything worked ok.",
     "x\\nerror: Installation complete. Looks like everything worked ok."},
};

class UnreadableName : public ExtractionPlace,
                       public testing::WithParamInterface<std::tuple<UnreadableNameCase, bool>>
{
};

// An item whose name is no text, or breaks a line, is named in the refusal, escaped and on
// one line: as a folder that others may write to, and (given to another user) as a file
// of another user's in a folder out of others' reach.
TEST_P(UnreadableName, IsNamedEscapedOnOneLine)
{
    const auto& [c, otherUsersFile] = GetParam();
    if (otherUsersFile && geteuid() != 0)
        GTEST_SKIP() << "giving an item to another user needs root";
    ASSERT_TRUE(completed(runInstall(OPTION_SIMULATE, zip)));
    const fs::path folder = otherUsersFile ? place / "KOVA Mod" : place;
    const fs::path item = folder / c.bytes;
    if (otherUsersFile) {
        writeFile(item, "another user's file");
        giveToOtherUser(item);
    } else {
        fs::create_directory(item);
        fs::permissions(item, fs::perms::all);
        fs::permissions(place, fs::perms(0755));
    }
    const auto before = readTree(tree.root());

    const Log lines = runInstall(0, zip);

    const std::string shown = '"' + folder.string() + '/' + c.shown + '"';
    EXPECT_EQ(fromExtraction(lines),
              refusal(place, "it holds " + shown
                                 + (otherUsersFile ? ", which belongs to another user" : ", which others may write to")
                                 + ". Move it away or rename the KOVA ZIP file."));
    for (const LogLine& line : lines)
        EXPECT_EQ(line.message.find('\n'), std::string::npos) << line;
    EXPECT_EQ(readTree(tree.root()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableName,
                         testing::Combine(testing::ValuesIn(UNREADABLE_NAME_CASES), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) ? "_OtherUsersFile" : "_OpenFolder");
                         });

// A group that the other user and the user share on a machine used by a team.
const gid_t TEAM = 65533;

// Runs the steps in a child process as the other user, a member of the team's group with
// umask 002, as they would make them on the machine. False when a step failed.
bool asOtherUser(const std::function<bool()>& steps)
{
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {TEAM};
        if (setgroups(1, groups) != 0 || setgid(TEAM) != 0 || setuid(OTHER_USER) != 0)
            _exit(2);
        umask(002);
        _exit(steps() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The folders of a machine shared by a team, below the tree (which others may pass
// through): "shared" made as /tmp is, the temporary folder; "team", root's and the team's,
// setgid, where the user keeps a project folder, the group's to write to as under umask 002.
class TeamMachine : public ExtractionPlace
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "two users who share a group need root";
        fs::permissions(tree.root(), fs::perms(0711));
        fs::create_directory(machine);
        makeSharedFolders(machine);
        fs::create_directory(team);
        ASSERT_EQ(chown(team.c_str(), 0, TEAM), 0);
        fs::permissions(team, fs::perms(02775));
        tree.setTempDirVariable((machine / "shared").string());
        fs::create_directories(project / "secret");
        writeFile(project / "secret/data.txt", "the user's secret");
        writeFile(project / "notes.txt", "the user's notes");
        fs::permissions(project, fs::perms(02775));
        fs::permissions(project / "secret", fs::perms::owner_all);
        fs::permissions(project / "notes.txt", fs::perms(0664));
    }

    const fs::path machine = tree.root() / "machine";
    const fs::path team = machine / "team";
    const fs::path project = team / "project";
    const fs::path teamPlace = machine / "shared" / zip.filename();
};

struct MovedInCase
{
    const char* name;
    bool earlierInstall;  // an earlier install's folder is at the place, left open to all
    // What the other user does, as the other user; false when a step failed.
    bool (*move)(const fs::path& project, const fs::path& place);
};

// The mark an install writes, naming the folder.
bool forgeMark(const fs::path& mark, const fs::path& folder)
{
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0)
        return false;
    const std::string text =
        "KOVA extraction folder " + std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) + '\n';
    const int file = open(mark.c_str(), O_WRONLY | O_TRUNC);
    const bool written = file >= 0 && write(file, text.data(), text.size()) == ssize_t(text.size());
    return close(file) == 0 && written;
}

const MovedInCase MOVED_IN_CASES[] = {
    // The project moved to the place, one of its files renamed to the mark and forged.
    {"WithAForgedMark", false,
     [](const fs::path& project, const fs::path& place) {
         return rename(project.c_str(), place.c_str()) == 0
                && rename((place / "notes.txt").c_str(), (place / ".kova-extraction").c_str()) == 0
                && forgeMark(place / ".kova-extraction", place);
     }},
    {"WithoutAMark", false,
     [](const fs::path& project, const fs::path& place) { return rename(project.c_str(), place.c_str()) == 0; }},
    {"IntoAnEarlierFolderLeftOpen", true,
     [](const fs::path& project, const fs::path& place) {
         return rename(project.c_str(), (place / "project").c_str()) == 0;
     }},
};

class FolderMovedInByAnotherUser : public TeamMachine,
                                   public testing::WithParamInterface<std::tuple<MovedInCase, unsigned int>>
{
};

// A rename keeps the owner: another user of the team moves one of the user's folders, all
// of it the user's, to the place. It is neither emptied, removed nor changed, and the
// install fails before it extracts.
TEST_P(FolderMovedInByAnotherUser, IsRefusedAndLeftAsItIs)
{
    const auto& [c, options] = GetParam();
    if (c.earlierInstall) {
        ASSERT_TRUE(completed(runInstall(OPTION_SIMULATE, zip)));
        fs::permissions(teamPlace, fs::perms::all);
    }
    ASSERT_TRUE(asOtherUser([&] { return c.move(project, teamPlace); }));
    const auto before = readTree(tree.root());
    const auto owners = ownership(tree.root());

    const Log lines = runInstall(options, zip);

    EXPECT_EQ(fromExtraction(lines),
              refusal(teamPlace, "others may write to it. Move it away or rename the KOVA ZIP file."));
    EXPECT_EQ(readTree(tree.root()), before);
    EXPECT_EQ(ownership(tree.root()), owners);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderMovedInByAnotherUser,
                         testing::Combine(testing::ValuesIn(MOVED_IN_CASES), testing::Values(0u, OPTION_SIMULATE)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == OPTION_SIMULATE ? "_Simulated" : "");
                         });

// A temporary folder of the team's, setgid and sticky, hands its group down to what is
// made in it: the install's folder and what it installs belong to the user's own group,
// so the team cannot change the installed library.
TEST_F(TeamMachine, WhatAnInstallMakesBelongsToTheUsersOwnGroup)
{
    const fs::path teamTemp = machine / "team-tmp";
    fs::create_directory(teamTemp);
    ASSERT_EQ(chown(teamTemp.c_str(), 0, TEAM), 0);
    fs::permissions(teamTemp, fs::perms(03777));
    tree.setTempDirVariable(teamTemp.string());

    const mode_t umaskBefore = umask(002);
    const Log lines = runInstall(0, zip);
    umask(umaskBefore);

    ASSERT_TRUE(completed(lines)) << testing::PrintToString(fromExtraction(lines));
    const fs::path folder = teamTemp / zip.filename();
    EXPECT_EQ(statusOf(folder).st_gid, getegid());
    EXPECT_EQ(statusOf(folder).st_mode & 07777, 0700u);
    const fs::path library = tree.gameBinDir() / "d3d11.dll";
    EXPECT_EQ(statusOf(library).st_gid, getegid());
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree.modsDir() / "KOVA Mod"))
        EXPECT_EQ(statusOf(entry.path()).st_gid, getegid()) << entry.path();
}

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
    // Another user's item of any other kind where the temporary folder would be made,
    // which the user can neither use nor remove from the sticky folder.
    {"FileOfAnotherUser", true,
     [](const fs::path& root) {
         writeFile(root / "shared/vt", "another user's file");
         giveToOtherUser(root / "shared/vt");
         return root / "shared/vt";
     },
     [](const fs::path&) { return std::string(": it belongs to another user"); }},
    {"PipeOfAnotherUser", true,
     [](const fs::path& root) {
         EXPECT_EQ(mkfifo((root / "shared/vt").c_str(), 0666), 0) << std::strerror(errno);
         giveToOtherUser(root / "shared/vt");
         return root / "shared/vt";
     },
     [](const fs::path&) { return std::string(": it belongs to another user"); }},
    {"SocketOfAnotherUser", true,
     [](const fs::path& root) {
         bindSocket(root / "shared/vt");
         giveToOtherUser(root / "shared/vt");
         return root / "shared/vt";
     },
     [](const fs::path&) { return std::string(": it belongs to another user"); }},
    {"FileOfAnotherUserAbove", true,
     [](const fs::path& root) {
         writeFile(root / "shared/vt", "another user's file");
         giveToOtherUser(root / "shared/vt");
         return root / "shared/vt/deeper";
     },
     [](const fs::path& root) {
         return ", which lies in " + quoted(root / "shared/vt") + ": it belongs to another user";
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
