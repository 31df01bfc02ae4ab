/*
 * Tests the installer's backup, rename and remove operations against real folders built by
 * TestTree, comparing the lines a RecordingLogger captured with expected lines and readTree
 * snapshots taken before and after each call. Every operation is run both for real and with
 * OPTION_SIMULATE; simulated runs must leave the disk as it was and log SIMULATE_* lines instead.
 * Folder merges and recursive removals log in the order the folder listing gives, so those tests
 * compare sorted logs built by mergeLines and removeLines and pin only the first lines exactly.
 * Link tests ask the platform probes fileLinksShow, folderLinksAreRemovable and
 * folderLinksMoveAsLinks which outcome to expect. The ShownName cases check how odd item names are
 * escaped inside log lines.
 */
#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/InstallLogger.h"

#include "RecordingLogger.h"
#include "TestTree.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;
using namespace kova::test;

namespace {

// Bits above bit 0 mean nothing: each case runs with them set too.
constexpr unsigned int REAL = 0;
constexpr unsigned int SIMULATE = OPTION_SIMULATE;
// OR-ing this mask sets every bit except bit 0, so REAL | UNDEFINED_BITS is 0xFFFFFFFE and must
// still behave as a real run.
constexpr unsigned int UNDEFINED_BITS = 0xFFFFFFFEu;

// One backup scenario: whether Settings.ini and an older Settings.ini.backup exist before the
// call, and the options; name becomes the gtest case name.
struct BackupCase
{
    const char* name;
    bool fileExists;
    bool oldBackupExists;
    unsigned int options;
};

class Backup : public testing::TestWithParam<BackupCase>
{
};

TEST_P(Backup, CopiesBesideTheFileOrLogsWhatItWouldDo)
{
    const BackupCase& c = GetParam();
    TestTree tree;
    const fs::path file = tree.kovaDataDir() / "Settings.ini";
    const fs::path backupFile = tree.kovaDataDir() / "Settings.ini.backup";
    fs::create_directories(tree.kovaDataDir());
    if (c.fileExists)
        writeFile(file, "current");
    if (c.oldBackupExists)
        writeFile(backupFile, "old");
    // Snapshot taken after setup, so the expected after-tree can be derived from it by one change.
    const auto before = readTree(tree.kovaDataDir());

    RecordingLogger logger;
    backup(file, c.options | UNDEFINED_BITS, logger);

    // Taken from c.options without the extra bits, so the expected behaviour depends on the case
    // alone.
    const bool simulate = c.options & OPTION_SIMULATE;
    // The announcing line is logged in every case, even when the source is missing.
    Log expected = {{"info", "Backing up file " + quoted(file) + " to " + quoted(backupFile) + "..."}};
    // A missing file yields only a warning and no simulation lines; a simulated run over an older
    // backup logs the removal before the copy; a real successful run logs nothing beyond the
    // announcement.
    if (!c.fileExists) {
        expected.push_back({"warn", "Backup failed. Source file doesn't exist."});
    } else if (simulate) {
        if (c.oldBackupExists)
            expected.push_back(SIMULATE_REMOVE);
        expected.push_back(SIMULATE_COPY);
    }
    EXPECT_EQ(logger.lines, expected);

    // Only a real backup of an existing file changes the folder: the backup takes "current",
    // replacing "old" when present, and Settings.ini stays. In "MissingFile" the old backup must
    // survive unchanged.
    auto after = before;
    if (c.fileExists && !simulate)
        after["Settings.ini.backup"] = "current";
    EXPECT_EQ(readTree(tree.kovaDataDir()), after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Backup,
    testing::Values(BackupCase{"NoBackupYet", true, false, REAL},
                    BackupCase{"OlderBackupReplaced", true, true, REAL},
                    BackupCase{"SimulatedOverOlderBackup", true, true, SIMULATE},
                    BackupCase{"SimulatedWithoutOlderBackup", true, false, SIMULATE},
                    BackupCase{"MissingFile", false, true, REAL},
                    BackupCase{"MissingFileSimulated", false, false, SIMULATE}),
    [](const auto& info) { return std::string(info.param.name); });

struct MoveFileCase
{
    const char* name;
    bool targetExists;
    unsigned int options;
};

class RenameFile : public testing::TestWithParam<MoveFileCase>
{
};

// For a missing target, a real run logs one "Created directory" line naming new/deeper, although
// new is created too.
TEST_P(RenameFile, MovesIntoNewFoldersOrOverAnExistingFile)
{
    const MoveFileCase& c = GetParam();
    TestTree tree;
    const fs::path source = tree.tempDir() / native("release/d3d11.dll");
    // A missing target goes into a folder that does not exist yet either.
    const fs::path target = c.targetExists ? tree.gameBinDir() / "d3d11.dll"
                                           : tree.root() / native("new/deeper/d3d11.dll");
    writeFile(source, "new");
    if (c.targetExists)
        writeFile(target, "old");
    // The whole root is captured so a simulated run can be checked for leaving nothing changed
    // anywhere.
    const auto before = readTree(tree.root());

    RecordingLogger logger;
    rename(source, target, c.options | UNDEFINED_BITS, logger);

    const bool simulate = c.options & OPTION_SIMULATE;
    Log expected = {{"info", "Moving " + quoted(source) + " to " + quoted(target)}};
    // A simulated move always logs SIMULATE_CREATE, even when the target's folder already exists
    // (gameBinDir).
    if (simulate)
        expected.push_back(SIMULATE_CREATE);
    else if (!c.targetExists)
        expected.push_back({"info", "Created directory " + quoted(tree.root() / native("new/deeper"))});
    // Replacing an existing file is announced as a warning; only a simulated run adds the removal
    // line.
    if (c.targetExists) {
        expected.push_back({"warn", "Replacing file " + quoted(target) + "..."});
        if (simulate)
            expected.push_back(SIMULATE_REMOVE);
    }
    if (simulate)
        expected.push_back(SIMULATE_RENAME);
    EXPECT_EQ(logger.lines, expected);

    if (simulate) {
        EXPECT_EQ(readTree(tree.root()), before);
    } else {
        EXPECT_FALSE(fs::exists(source));
        EXPECT_EQ(readFile(target), "new");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameFile,
    testing::Values(MoveFileCase{"ToMissingTarget", false, REAL},
                    MoveFileCase{"ToMissingTargetSimulated", false, SIMULATE},
                    MoveFileCase{"OntoExistingFile", true, REAL},
                    MoveFileCase{"OntoExistingFileSimulated", true, SIMULATE}),
    [](const auto& info) { return std::string(info.param.name); });

// Although the source is missing, the replacement warning is logged before the failure, yet the
// target must keep its contents: the failure leaves the user's file in place.
TEST(Rename, MissingSourceKeepsTheExistingTarget)
{
    TestTree tree;
    const fs::path source = tree.tempDir() / native("release/d3d11.dll");
    const fs::path target = tree.gameBinDir() / "d3d11.dll";
    writeFile(target, "user's library");

    RecordingLogger logger;
    EXPECT_THROW(rename(source, target, REAL, logger), fs::filesystem_error);

    EXPECT_EQ(logger.lines, (Log{{"info", "Moving " + quoted(source) + " to " + quoted(target)},
                                 {"warn", "Replacing file " + quoted(target) + "..."}}));
    EXPECT_EQ(readFile(target), "user's library");
}

// A real run fails after the announcement, while a simulated run does not look for the source and
// logs the create and rename as if it existed.
TEST(Rename, MissingSourceWithoutTarget)
{
    TestTree tree;
    const fs::path source = tree.tempDir() / "missing.txt";
    const fs::path target = tree.tempDir() / "target.txt";

    RecordingLogger real;
    EXPECT_THROW(rename(source, target, REAL, real), fs::filesystem_error);
    EXPECT_EQ(real.lines, (Log{{"info", "Moving " + quoted(source) + " to " + quoted(target)}}));

    RecordingLogger simulated;
    rename(source, target, SIMULATE, simulated);
    EXPECT_EQ(simulated.lines,
              (Log{{"info", "Moving " + quoted(source) + " to " + quoted(target)}, SIMULATE_CREATE,
                   SIMULATE_RENAME}));
}

// Source and target trees for the merge: same-named files are replaced, the target's
// other files stay, and the source keeps its emptied folders.
const std::map<std::string, std::string> MERGE_SOURCE = {
    {"a.txt", "new a"},         {"sub/", ""},          {"sub/b.txt", "new b"},
    {"sub/c.txt", "c"},         {"fresh/", ""},        {"fresh/deep/", ""},
    {"fresh/deep/d.txt", "d"},  {"fresh/e.txt", "e"},  {"empty/", ""},
};
// a.txt and sub/b.txt exist on both sides and are replaced; sub/keep.txt and other.txt exist only
// here and must survive.
const std::map<std::string, std::string> MERGE_TARGET = {
    {"a.txt", "old a"}, {"sub/", ""}, {"sub/b.txt", "old b"}, {"sub/keep.txt", "keep"}, {"other.txt", "other"},
};

// root itself for the empty name, which the path join would end with a separator.
fs::path below(const fs::path& root, const std::string& name)
{
    // For example below(root, "sub/b.txt") joins the native form of sub/b.txt under root.
    return name.empty() ? root : root / native(name);
}

// The lines of the merge in any order: the order within a folder is the listing's.
Log mergeLines(const fs::path& source, const fs::path& target, bool simulate)
{
    // Expected lines for merging MERGE_SOURCE into MERGE_TARGET. Each folder, the top one
    // included, gets a Moving line and a recursive-renaming line; files only in the source get
    // Moving; files on both sides also get a Replacing warning. Simulated runs add the SIMULATE_*
    // lines each step would perform.
    Log lines;
    auto move = [&](const std::string& name) {
        lines.push_back({"info", "Moving " + quoted(below(source, name)) + " to " + quoted(below(target, name))});
        if (simulate)
            lines.push_back(SIMULATE_CREATE);
    };
    for (const char* folder : {"", "sub", "fresh", "fresh/deep", "empty"}) {
        move(folder);
        lines.push_back({"info", "Recursively renaming directory " + quoted(below(source, folder)) + "..."});
    }
    for (const char* file : {"sub/c.txt", "fresh/e.txt", "fresh/deep/d.txt"}) {
        move(file);
        if (simulate)
            lines.push_back(SIMULATE_RENAME);
    }
    for (const char* file : {"a.txt", "sub/b.txt"}) {
        move(file);
        lines.push_back({"warn", "Replacing file " + quoted(below(target, file)) + "..."});
        if (simulate) {
            lines.push_back(SIMULATE_REMOVE);
            lines.push_back(SIMULATE_RENAME);
        }
    }
    // A real merge creates only fresh and fresh/deep: the target root and sub already exist, and
    // the empty folder is never created.
    if (!simulate) {
        lines.push_back({"info", "Created directory " + quoted(below(target, "fresh"))});
        lines.push_back({"info", "Created directory " + quoted(below(target, "fresh/deep"))});
    }
    return lines;
}

TEST(Rename, DirectoryTreeMergesIntoExistingTree)
{
    TestTree tree;
    const fs::path source = tree.tempDir() / "KOVA";
    const fs::path target = tree.kovaDataDir();
    writeTree(source, MERGE_SOURCE);
    writeTree(target, MERGE_TARGET);

    RecordingLogger logger;
    rename(source, target, REAL, logger);

    ASSERT_FALSE(logger.lines.empty());
    // The top folder is announced first (its own parent exists already).
    EXPECT_EQ(logger.lines[0], (LogLine{"info", "Moving " + quoted(source) + " to " + quoted(target)}));
    // The recursive-renaming line of the top folder follows directly, since the target's parent
    // needs no creating.
    EXPECT_EQ(logger.lines[1], (LogLine{"info", "Recursively renaming directory " + quoted(source) + "..."}));
    // Sorted on both sides because the order of the remaining lines depends on the folder listing.
    EXPECT_EQ(sorted(logger.lines), sorted(mergeLines(source, target, false)));

    // No empty/ entry: a folder holding nothing is not recreated at the target.
    const std::map<std::string, std::string> merged = {
        {"a.txt", "new a"}, {"other.txt", "other"},  {"sub/", ""},
        {"sub/b.txt", "new b"}, {"sub/c.txt", "c"},  {"sub/keep.txt", "keep"},
        {"fresh/", ""}, {"fresh/e.txt", "e"}, {"fresh/deep/", ""}, {"fresh/deep/d.txt", "d"},
    };
    EXPECT_EQ(readTree(target), merged);
    // Every file has left the source, but every folder, including the empty one, stays behind.
    const std::map<std::string, std::string> emptied = {
        {"sub/", ""}, {"fresh/", ""}, {"fresh/deep/", ""}, {"empty/", ""}};
    EXPECT_EQ(readTree(source), emptied);
}

// The same merge simulated must log every step yet leave both trees exactly as written.
TEST(Rename, SimulatedDirectoryTreeMergeChangesNothing)
{
    TestTree tree;
    const fs::path source = tree.tempDir() / "KOVA";
    const fs::path target = tree.kovaDataDir();
    writeTree(source, MERGE_SOURCE);
    writeTree(target, MERGE_TARGET);

    RecordingLogger logger;
    rename(source, target, SIMULATE, logger);

    EXPECT_EQ(sorted(logger.lines), sorted(mergeLines(source, target, true)));
    EXPECT_EQ(readTree(source), MERGE_SOURCE);
    EXPECT_EQ(readTree(target), MERGE_TARGET);
}

// The target's parent is created and logged between the Moving line and the recursive-renaming
// line, but the empty folder itself is neither created at the target nor removed from the source.
TEST(Rename, EmptyDirectoryCreatesOnlyTheTargetsParent)
{
    TestTree tree;
    const fs::path source = tree.tempDir() / "empty";
    const fs::path target = tree.root() / native("parent/empty");
    fs::create_directories(source);

    RecordingLogger logger;
    rename(source, target, REAL, logger);

    EXPECT_EQ(logger.lines,
              (Log{{"info", "Moving " + quoted(source) + " to " + quoted(target)},
                   {"info", "Created directory " + quoted(target.parent_path())},
                   {"info", "Recursively renaming directory " + quoted(source) + "..."}}));
    EXPECT_TRUE(fs::is_directory(target.parent_path()));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_directory(source));
}

// Moves between two file systems: /dev/shm and the build folder's, as stat() tells them
// apart, on POSIX systems only.
#ifndef _WIN32
bool sameFileSystem(const fs::path& a, const fs::path& b)
{
    // Returns false when either stat() call fails, so a failing stat lets the test run instead of
    // skipping.
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0
        && first.st_dev == second.st_dev;
}

TEST(Rename, MovesAcrossFileSystems)
{
    const fs::path shm = "/dev/shm";
    const fs::path buildFolder = fs::current_path();
    // Skipped when /dev/shm is missing or shares a device number with the build folder, since the
    // move would then not cross file systems.
    if (!fs::is_directory(shm) || sameFileSystem(shm, buildFolder))
        GTEST_SKIP() << shm << " and the build folder " << buildFolder
                     << " are not two file systems here";

    // Both trees are built under explicit base folders so source and target sit on different
    // devices.
    TestTree elsewhere(shm);
    TestTree tree(buildFolder);
    const fs::path source = elsewhere.root() / "KOVA";
    const fs::path target = tree.kovaDataDir();
    writeTree(source, MERGE_SOURCE);
    writeTree(target, MERGE_TARGET);

    RecordingLogger logger;
    rename(source, target, REAL, logger);

    // Crossing file systems must produce the same log lines and result as a merge on one file
    // system.
    EXPECT_EQ(sorted(logger.lines), sorted(mergeLines(source, target, false)));
    EXPECT_EQ(readTree(target).at("a.txt"), "new a");
    EXPECT_EQ(readTree(target).at("fresh/deep/d.txt"), "d");
    EXPECT_EQ(readTree(source), (std::map<std::string, std::string>{
                                    {"sub/", ""}, {"fresh/", ""}, {"fresh/deep/", ""}, {"empty/", ""}}));
}
#endif

// Records, at each logged line, which items of a tree still exist.
class ProbingLogger : public RecordingLogger
{
public:
    explicit ProbingLogger(fs::path root) : root(std::move(root)) {}
    // Every log level goes through probe, so each recorded line has a tree snapshot at the same
    // index.
    void info(const std::string& message) override { probe("info", message); }
    void warn(const std::string& message) override { probe("warn", message); }
    void debug(const std::string& message) override { probe("debug", message); }

    std::vector<std::map<std::string, std::string>> trees;  // one per line

private:
    void probe(const char* level, const std::string& message)
    {
        lines.push_back({level, message});
        // An empty map is stored once root itself is gone, so a snapshot is always present for
        // each line.
        trees.push_back(fs::exists(root) ? readTree(root) : std::map<std::string, std::string>{});
    }
    fs::path root;
};

const std::map<std::string, std::string> REMOVE_TREE = {
    {"Client.py", "c"}, {"scripts/", ""}, {"scripts/Log.py", "l"}, {"scripts/deep/", ""},
    {"scripts/deep/Message.py", "m"}, {"empty/", ""},
};

// Folders are announced as info "Recursively deleting directory" and files as warn "Deleting"; a
// simulated run follows each with SIMULATE_REMOVE.
Log removeLines(const fs::path& root, bool simulate)
{
    Log lines;
    for (const char* folder : {"", "scripts", "scripts/deep", "empty"}) {
        lines.push_back({"info", "Recursively deleting directory " + quoted(below(root, folder))});
        if (simulate)
            lines.push_back(SIMULATE_REMOVE);
    }
    for (const char* file : {"Client.py", "scripts/Log.py", "scripts/deep/Message.py"}) {
        lines.push_back({"warn", "Deleting " + quoted(below(root, file))});
        if (simulate)
            lines.push_back(SIMULATE_REMOVE);
    }
    return lines;
}

TEST(Remove, DirectoryTreeBottomUp)
{
    TestTree tree;
    const fs::path root = tree.modsDir() / "KOVA Mod";
    writeTree(root, REMOVE_TREE);

    // The logger probes modsDir, the parent of the removed root, so the root's own disappearance
    // is visible in snapshots.
    ProbingLogger logger(tree.modsDir());
    remove(root, REAL, logger);

    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(readTree(tree.modsDir()).size(), 0u);
    EXPECT_EQ(sorted(logger.lines), sorted(removeLines(root, false)));
    ASSERT_FALSE(logger.lines.empty());
    EXPECT_EQ(logger.lines[0].message, "Recursively deleting directory " + quoted(root));
    // Each item is announced while it and everything below it still exist.
    for (std::size_t i = 0; i < logger.lines.size(); ++i) {
        const std::string& message = logger.lines[i].message;
        // The item is the text between the first quote and the last character: for a message
        // Deleting "X" of length 12, open is 9 and substr(10, 1) yields X.
        const std::size_t open = message.find('"');
        const fs::path item = fs::u8path(message.substr(open + 1, message.size() - open - 2));
        const std::string relative = item.lexically_relative(tree.modsDir()).generic_u8string();
        const auto& existing = logger.trees[i];
        for (const auto& [name, contents] : REMOVE_TREE) {
            const std::string full = "KOVA Mod/" + name;
            // A prefix test: for the root, relative is "KOVA Mod" and every entry must still
            // exist; for "KOVA Mod/scripts" the entries under scripts must.
            if (full.rfind(relative, 0) == 0)
                EXPECT_TRUE(existing.count(full)) << full << " gone before: " << logger.lines[i];
        }
    }
}

TEST(Remove, SimulatedDirectoryTreeListsEverythingAndDeletesNothing)
{
    TestTree tree;
    const fs::path root = tree.modsDir() / "KOVA Mod";
    writeTree(root, REMOVE_TREE);

    RecordingLogger logger;
    // UNDEFINED_BITS is added here to show it does not turn a simulated removal into a real one.
    remove(root, SIMULATE | UNDEFINED_BITS, logger);

    EXPECT_EQ(sorted(logger.lines), sorted(removeLines(root, true)));
    EXPECT_EQ(readTree(root), REMOVE_TREE);
}

TEST(Remove, LinkInsideTheTreeIsDeletedNotFollowed)
{
    TestTree tree;
    const fs::path root = tree.modsDir() / "KOVA Mod";
    const fs::path elsewhere = tree.root() / "user files";
    writeTree(root, {{"Client.py", "c"}});
    writeTree(elsewhere, {{"keep.txt", "k"}, {"inner/", ""}});
    // The link sits at the second path and leads to the first; it is expected as a single
    // "Deleting" warning, never as a directory to recurse into.
    makeFolderLink(elsewhere, root / "linked folder");
    Log expected = {{"info", "Recursively deleting directory " + quoted(root)},
                    {"warn", "Deleting " + quoted(root / "Client.py")},
                    {"warn", "Deleting " + quoted(root / "linked folder")}};
    // A file link is only added where the platform shows it as a link.
    if (fileLinksShow()) {
        makeFileLink(elsewhere / "keep.txt", root / "linked file");
        expected.push_back({"warn", "Deleting " + quoted(root / "linked file")});
    }

    RecordingLogger logger;
    // Where the system cannot delete the link (Wine), the removal fails after the link's
    // "Deleting" line, and nothing behind the link is touched.
    if (folderLinksAreRemovable()) {
        remove(root, REAL, logger);
        EXPECT_FALSE(isLink(root) || fs::exists(root));
        EXPECT_EQ(sorted(logger.lines), sorted(expected));
    } else {
        EXPECT_THROW(remove(root, REAL, logger), fs::filesystem_error);
        ASSERT_FALSE(logger.lines.empty());
        // Ends at the folder link's line, proving the failure happened at that link.
        EXPECT_EQ(logger.lines.back(), expected[2]);
        EXPECT_TRUE(isLinkTo(root / "linked folder", elsewhere));
    }
    // In both branches nothing behind the link may change.
    EXPECT_EQ(readTree(elsewhere), (std::map<std::string, std::string>{{"keep.txt", "k"}, {"inner/", ""}}));
}

// The path with separators at its end. However many, they name the same item; the
// system itself would follow a link named so.
fs::path withSeparators(const fs::path& path, int count)
{
    // For example with count 2 on POSIX, "KOVA Mod" becomes "KOVA Mod//".
    return fs::u8path(path.u8string() + std::string(count, static_cast<char>(fs::path::preferred_separator)));
}

// A link given to remove is deleted as a link, whatever it points to and however it is named.
TEST(Remove, LinkAtTheTopIsDeletedNotFollowed)
{
    // Twelve runs: folder and file links, real and simulated, zero to two trailing separators;
    // file-link runs are skipped where such links do not show.
    for (const bool folderLink : {true, false}) {
        if (!folderLink && !fileLinksShow())
            continue;
        for (const unsigned int options : {REAL, SIMULATE}) {
            for (const int separators : {0, 1, 2}) {
                SCOPED_TRACE(std::string(folderLink ? "folder" : "file") + (options == SIMULATE ? ", simulated" : "")
                             + ", separators at the end: " + std::to_string(separators));
                TestTree tree;
                const fs::path working = tree.root() / "working copy";
                writeTree(working, {{"Client.py", "mine"}, {"scripts/", ""}, {"scripts/Log.py", "mine too"}});
                const fs::path link = tree.modsDir() / "KOVA Mod";
                if (folderLink)
                    makeFolderLink(working, link);
                else
                    makeFileLink(working / "Client.py", link);
                const fs::path named = withSeparators(link, separators);

                RecordingLogger logger;
                // Only a real removal of a folder link can fail, and only where folder links
                // cannot be removed.
                const bool removable = options == SIMULATE || !folderLink || folderLinksAreRemovable();
                if (removable)
                    remove(named, options, logger);
                else
                    EXPECT_THROW(remove(named, options, logger), fs::filesystem_error);

                // The log shows the path as given, trailing separators included, and treats the
                // link as one item.
                Log expected = {{"warn", "Deleting " + quoted(named)}};
                if (options == SIMULATE)
                    expected.push_back(SIMULATE_REMOVE);
                EXPECT_EQ(logger.lines, expected);
                // The link remains after a simulated or failed removal and is gone otherwise.
                EXPECT_EQ(isLink(link), options == SIMULATE || !removable);
                EXPECT_EQ(readTree(working), (std::map<std::string, std::string>{
                                                 {"Client.py", "mine"}, {"scripts/", ""}, {"scripts/Log.py", "mine too"}}));
            }
        }
    }
}

// A link given to rename is moved as a link, however it is named: the files it leads to
// stay in their folder.
TEST(Rename, LinkAtTheTopMovesAsALink)
{
    for (const int separators : {0, 1, 2}) {
        SCOPED_TRACE("separators at the end: " + std::to_string(separators));
        TestTree tree;
        const fs::path working = tree.root() / "working copy";
        const std::map<std::string, std::string> files = {{"Client.py", "mine"}, {"scripts/", ""},
                                                          {"scripts/Log.py", "mine too"}};
        writeTree(working, files);
        const fs::path link = tree.tempDir() / "KOVA Mod";
        makeFolderLink(working, link);
        const fs::path target = tree.modsDir() / "KOVA Mod";

        const fs::path source = withSeparators(link, separators);
        const fs::path destination = withSeparators(target, separators);

        RecordingLogger logger;
        rename(source, destination, REAL, logger);

        // A single Moving line: the link is not entered as a folder, so no recursive-renaming line
        // follows.
        EXPECT_EQ(logger.lines, (Log{{"info", "Moving " + quoted(source) + " to " + quoted(destination)}}));
        EXPECT_FALSE(isLink(link) || fs::exists(link));
        if (!folderLinksMoveAsLinks()) {
            // Wine moves the folder the link leads to, whole: none of the user's files is lost.
            EXPECT_EQ(readTree(target), files);
            continue;
        }
        // Where links move as links, the target is a link to the working copy and the files stay
        // there untouched.
        EXPECT_TRUE(isLinkTo(target, working));
        EXPECT_EQ(readTree(working), files);
    }
}

// A link inside a moved tree moves as a link: the files it points to stay where they are.
TEST(Rename, LinkInsideATreeMovesAsALink)
{
    TestTree tree;
    const fs::path source = tree.tempDir() / "KOVA Mod";
    const fs::path target = tree.modsDir() / "KOVA Mod";
    const fs::path elsewhere = tree.root() / "user files";
    writeTree(source, {{"Client.py", "c"}});
    writeTree(elsewhere, {{"keep.txt", "k"}});
    makeFolderLink(elsewhere, source / "linked folder");
    // The links get one Moving line each and no recursive-renaming line, and the target folder's
    // creation is logged once, since its parent modsDir already exists.
    Log expected = {{"info", "Moving " + quoted(source) + " to " + quoted(target)},
                    {"info", "Recursively renaming directory " + quoted(source) + "..."},
                    {"info", "Moving " + quoted(source / "Client.py") + " to " + quoted(target / "Client.py")},
                    {"info", "Created directory " + quoted(target)},
                    {"info", "Moving " + quoted(source / "linked folder") + " to " + quoted(target / "linked folder")}};
    if (fileLinksShow()) {
        makeFileLink(elsewhere / "keep.txt", source / "linked file");
        expected.push_back(
            {"info", "Moving " + quoted(source / "linked file") + " to " + quoted(target / "linked file")});
    }

    RecordingLogger logger;
    rename(source, target, REAL, logger);

    EXPECT_EQ(readFile(target / "Client.py"), "c");
    EXPECT_EQ(sorted(logger.lines), sorted(expected));
    if (!folderLinksMoveAsLinks()) {
        // Wine moves the folder the link leads to: the user's files move along, none is lost.
        EXPECT_FALSE(isLink(target / "linked folder"));
        EXPECT_EQ(readTree(target / "linked folder"), (std::map<std::string, std::string>{{"keep.txt", "k"}}));
        EXPECT_FALSE(fs::exists(elsewhere));
        return;
    }
    EXPECT_TRUE(isLinkTo(target / "linked folder", elsewhere));
    if (fileLinksShow()) {
        EXPECT_TRUE(isLinkTo(target / "linked file", elsewhere / "keep.txt"));
    }
    // The source folder itself stays behind, emptied.
    EXPECT_TRUE(fs::is_empty(source));
    EXPECT_EQ(readTree(elsewhere), (std::map<std::string, std::string>{{"keep.txt", "k"}}));
}

// A real removal fails with InstallError after its warning line, while a simulated one only logs
// what it would do.
TEST(Remove, MissingItem)
{
    TestTree tree;
    const fs::path missing = tree.gameBinDir() / "d3d11.dll";

    RecordingLogger real;
    try {
        remove(missing, REAL, real);
        FAIL() << "no exception";
    } catch (const InstallError& error) {
        EXPECT_STREQ(error.what(), "Unable to remove file: file doesn't exist");
    }
    EXPECT_EQ(real.lines, (Log{{"warn", "Deleting " + quoted(missing)}}));

    RecordingLogger simulated;
    remove(missing, SIMULATE, simulated);
    EXPECT_EQ(simulated.lines, (Log{{"warn", "Deleting " + quoted(missing)}, SIMULATE_REMOVE}));
}

struct ShownNameCase
{
    const char* name;
    fs::path::string_type item;  // the item's name as the system holds it
    std::string shown;           // as a log line shows it
};

#ifdef _WIN32
// Wide literals on Windows, where path::string_type holds wchar_t.
#define NAME(text) L##text
#else
#define NAME(text) text
#endif

// The shown form keeps non-ASCII text as it is but writes control characters and bytes or units
// that are no valid text as backslash escapes, so a tab in "a\tb" appears as the two characters
// backslash and t.
const ShownNameCase SHOWN_NAME_CASES[] = {
    {"NonAscii", NAME("Caf\u00e9 \u2603.py"), "Caf\u00e9 \u2603.py"},
    {"LineBreaks", NAME("a\nerror: b\r"), "a\\nerror: b\\r"},
    {"Tab", NAME("a\tb"), "a\\tb"},
    {"Escape", NAME("\x1b[31mred"), "\\x1b[31mred"},
    {"Delete", NAME("a\x7f"), "a\\x7f"},
    {"NextLine", NAME("a\u0085b"), "a\\u0085b"},
    {"LineSeparator", NAME("a\u2028b\u2029"), "a\\u2028b\\u2029"},
#ifdef _WIN32
    // Half of a surrogate pair is no character.
    {"LoneSurrogate", {L'a', wchar_t(0xD800), L'b'}, "a\\ud800b"},
#else
    {"NotUtf8", "\xff\xfe.py", "\\xff\\xfe.py"},
    {"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
    {"Truncated", "a\xe2\x82", "a\\xe2\\x82"},
    {"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
#endif
};

#undef NAME

class ShownName : public testing::TestWithParam<ShownNameCase>
{
};

// A name that is no text, or holds a control character, shows escaped in the log: the
// line never raises, and never breaks.
TEST_P(ShownName, IsEscapedOnOneLine)
{
    TestTree tree;
    const fs::path item = tree.root() / fs::path(GetParam().item);
    RecordingLogger logger;

    // Simulated so the odd-named item never has to exist; MissingItem shows a simulated removal of
    // a missing item does not throw.
    remove(item, OPTION_SIMULATE, logger);

    ASSERT_FALSE(logger.lines.empty());
    // The first line must hold the root's UTF-8 form, one preferred separator and the escaped
    // name, all between quotes.
    EXPECT_EQ(logger.lines.front(),
              (LogLine{"warn", "Deleting \"" + tree.root().u8string() + static_cast<char>(fs::path::preferred_separator)
                                   + GetParam().shown + '"'}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ShownName, testing::ValuesIn(SHOWN_NAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}
