/*
 * Runs the KOVA library's install and uninstall entry points against temporary game and documents
 * trees built by TestTree. Each test compares the recorded log lines and the resulting folder
 * contents with what its scenario expects. The helpers at the top build the full log of a
 * successful install, read the order of entries out of the log and replace the build-date line, so
 * logs can be compared line by line. The Install fixture writes a valid release ZIP before each
 * test. Derived fixtures and parameterised cases then damage the ZIP, the folders, the temporary
 * folder or the arguments, and check that a failure stops before anything outside the extraction
 * folder changes. Many cases check the extraction folder's mark: only a folder that an earlier run
 * made and marked is emptied, and folders holding user files, links or the release itself are
 * refused.
 */
#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/Install.h"
#include "KOVAInstall/InstallLogger.h"

#include "LibraryLogLines.h"
#include "RecordingLogger.h"
#include "TestTree.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace kova::test;

namespace {

// The separator as a single char, so that prefixes built here match the paths the library logs
// exactly: '\\' on Windows and '/' elsewhere.
const char SEP = static_cast<char>(fs::path::preferred_separator);
// The release's scripts in sorted order. Tests compare this list with sortedCopy of the order read
// from the log, because the library may list a folder in any order.
const std::vector<std::string> SCRIPTS = {"Client.py", "CommandClient.py", "Log.py", "Message.py",
                                          "SimulationClient.py"};
// The last line of every successful non-simulated install; tests look for it with back(), or with
// completed() where a simulate line may follow.
const LogLine INSTALL_COMPLETE{"info", "Installation complete. Looks like everything worked ok."};
// Logged after INSTALL_COMPLETE only when OPTION_SIMULATE is set, which is why several checks
// search for completion instead of reading the last line.
const LogLine SIMULATED_INSTALL_END{
    "debug", "Simulate: This is the end of the simulated installation. Absolutely nothing was changed."};
// An uppercase letter and two lowercase letters, a two-character day that is padded with a space
// or a digit, then four digits. regex_match needs the whole message to fit, so any text after the
// year fails the check made in withoutBuildDate.
const std::regex BUILD_DATE_LINE("Using KOVA Install Library, built on [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}");

// Reports the first line that differs, with its number.
void expectLog(const Log& actual, const Log& expected)
{
    for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        if (i >= actual.size()) {
            ADD_FAILURE() << "line " << i << " missing; expected " << expected[i];
            return;
        }
        if (i >= expected.size()) {
            ADD_FAILURE() << "line " << i << " extra: " << actual[i];
            return;
        }
        if (!(actual[i] == expected[i])) {
            ADD_FAILURE() << "line " << i << "\n  actual:   " << actual[i] << "\n  expected: " << expected[i];
            return;
        }
    }
}

// The entries of folder named by lines that start with lead and the quoted entry, in
// log order: the order in which the library listed the folder.
std::vector<std::string> entriesInLogOrder(const Log& log, const std::string& lead, const fs::path& folder)
{
    // The trailing separator keeps the folder's own line out. 'Moving "/t/scripts" to …' does not
    // start with 'Moving "/t/scripts/', so it is skipped.
    const std::string prefix = lead + '"' + folder.u8string() + SEP;
    std::vector<std::string> names;
    for (const LogLine& line : log) {
        if (line.message.rfind(prefix, 0) != 0)
            continue;
        // The name runs from the end of the prefix to the next quote. For 'Moving
        // "/t/scripts/Log.py" to "/m/…"' with folder /t/scripts this gives Log.py. If no quote
        // follows, find returns npos and substr takes the rest of the message.
        const std::string name = line.message.substr(prefix.size(), line.message.find('"', prefix.size()) - prefix.size());
        // Only direct children count. A name that still holds a separator, such as sub/a.py, lies
        // deeper down and is dropped.
        if (name.find(SEP) == std::string::npos)
            names.push_back(name);
    }
    return names;
}

// Takes its argument by value, so the caller's list stays in log order while this copy is sorted.
std::vector<std::string> sortedCopy(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The four opening lines of every run: one per argument, plus the KOVA folder under the documents
// folder. withoutBuildDate relies on this count, because the build-date line follows at index 4.
Log inputLines(const fs::path& zip, const fs::path& installDir, const fs::path& docsDir)
{
    return {{"info", "KOVA File: " + zip.u8string()},
            {"info", "Sims 4 Install Dir: " + installDir.u8string()},
            {"info", "Sims 4 Documents Dir: " + docsDir.u8string()},
            {"info", "KOVA Documents Dir: " + (docsDir / "KOVA").u8string()}};
}

// Expects each requisite library to be found in the tree's system folder, in the order that
// requisiteLibraryNames gives. RequisiteLibraryMissing cuts this list back at the missing library.
void appendRequisiteLines(Log& lines, const fs::path& systemDir)
{
    lines.push_back({"info", "Checking system for requisite libraries..."});
    for (const std::string& name : requisiteLibraryNames())
        expectRequisiteFound(lines, name, Found::InSystem, systemDir / name);
}

// Everything an install logs when all goes well, with the scripts moved in the given
// order and, when simulating, the simulate lines in place of the changes.
Log expectedInstallLog(const TestTree& tree, const fs::path& zip, const std::vector<std::string>& scripts,
                       bool simulate)
{
    // Both paths come from the tree, so the expected text matches the paths that the library logs
    // for the same tree.
    const fs::path extracted = tree.extractionDir(zip);
    const fs::path mods = tree.modsDir();
    Log lines = inputLines(zip, tree.installDir(), tree.docsDir());
    // The same placeholder that withoutBuildDate writes into the actual log, so the build-date
    // line compares equal without fixing its text.
    lines.push_back({"info", "<build date>"});
    appendRequisiteLines(lines, tree.systemDir());
    lines.push_back({"info", "Looks like all the libraries we need are there. Proceeding..."});
    lines.push_back({"info", "Extracting KOVA ZIP to a temporary directory..."});
    // Extraction logs each entry in the archive's own order. A folder entry is logged as a created
    // directory. A file entry is logged as written from its entry name to the matching place under
    // the extraction folder.
    for (const ZipEntry& entry : installableReleaseEntries()) {
        if (entry.isDirectory)
            lines.push_back({"info", "Created directory " + quoted(extracted / native(entry.name))});
        else
            lines.push_back({"info", "Entry " + quoted(native(entry.name)) + " written to "
                                         + quoted(extracted / native(entry.name))});
    }
    lines.push_back({"info", "Files extracted successfully."});
    lines.push_back({"info", "Testing KOVA DLL..."});
    expectLoadTest(lines, extracted / "d3d11.dll");
    lines.push_back({"info", "Backing up Settings.ini file if it exists..."});
    lines.push_back({"info", "Backing up file " + quoted(tree.kovaDataDir() / "Settings.ini") + " to "
                                 + quoted(tree.kovaDataDir() / "Settings.ini.backup") + "..."});
    // A fresh tree holds no Settings.ini, so the backup warns here. OverAPreviousInstall covers
    // the case where the file exists.
    lines.push_back({"warn", "Backup failed. Source file doesn't exist."});

    // Every move logs its source and target. When simulating, the simulate-create line follows
    // even if no folder would be made. Otherwise a created-directory line follows only when
    // created names a folder that this move makes.
    auto move = [&](const fs::path& from, const fs::path& to, const fs::path& created) {
        lines.push_back({"info", "Moving " + quoted(from) + " to " + quoted(to)});
        if (simulate)
            lines.push_back(SIMULATE_CREATE);
        else if (!created.empty())
            lines.push_back({"info", "Created directory " + quoted(created)});
    };
    // A file move adds the simulate-rename line when simulating, and nothing more when it really
    // moves the file.
    auto moveFile = [&](const fs::path& from, const fs::path& to, const fs::path& created) {
        move(from, to, created);
        if (simulate)
            lines.push_back(SIMULATE_RENAME);
    };
    // A folder move is followed by the recursive-rename line in both modes, before the moves of
    // the files inside it.
    auto moveFolder = [&](const fs::path& from, const fs::path& to, const fs::path& created) {
        move(from, to, created);
        lines.push_back({"info", "Recursively renaming directory " + quoted(from) + "..."});
    };

    lines.push_back({"info", "Installing DLL and related files..."});
    // The DLL goes into the game's Bin folder, which already exists, so no directory creation is
    // expected.
    moveFile(extracted / "d3d11.dll", tree.gameBinDir() / "d3d11.dll", {});
    lines.push_back({"info", "Installing data files..."});
    // Moving the KOVA folder logs no creation. The created-directory line for kovaDataDir comes
    // with the first file moved into it, Settings.ini, on the next line.
    moveFolder(extracted / "KOVA", tree.kovaDataDir(), {});
    moveFile(extracted / native("KOVA/Settings.ini"), tree.kovaDataDir() / "Settings.ini", tree.kovaDataDir());
    lines.push_back({"info", "Installing Sims 4 mod files..."});
    const fs::path scriptsDir = native("KOVA Mod/scripts");
    moveFolder(extracted / "KOVA Mod", mods / "KOVA Mod", {});
    // The scripts folder's move expects KOVA Mod to be created, although the KOVA Mod folder move
    // just before logged no creation.
    moveFolder(extracted / scriptsDir, mods / scriptsDir, mods / "KOVA Mod");
    // Only the first script in log order expects the scripts folder to be created. For the order
    // Log.py, Client.py, … only the Log.py move carries 'Created directory ".../KOVA
    // Mod/scripts"'.
    for (std::size_t i = 0; i < scripts.size(); ++i)
        moveFile(extracted / scriptsDir / scripts[i], mods / scriptsDir / scripts[i],
                 i == 0 ? mods / scriptsDir : fs::path());
    lines.push_back({"info", "Mod installed successfully."});
    lines.push_back(INSTALL_COMPLETE);
    if (simulate)
        lines.push_back(SIMULATED_INSTALL_END);
    return lines;
}

// The extraction folder's items without the mark that the install puts at its top.
std::map<std::string, std::string> extractedItems(const fs::path& folder)
{
    std::map<std::string, std::string> items = readTree(folder);
    // erase returns the number of keys removed, so 1 proves that the mark was there. The other
    // items are then compared without it.
    EXPECT_EQ(items.erase(".kova-extraction"), 1u) << "no mark in " << folder;
    return items;
}

std::map<std::string, std::string> installedDocs()
{
    // The documents folder after a clean install. Mods/ was in the tree before the install, and
    // each file holds "contents of " followed by its path inside the release. Keys that end in "/"
    // are folders, as readTree lists them, with empty contents.
    std::map<std::string, std::string> items = {
        {"KOVA/", ""}, {"KOVA/Settings.ini", "contents of KOVA/Settings.ini"},
        {"Mods/", ""}, {"Mods/KOVA Mod/", ""}, {"Mods/KOVA Mod/scripts/", ""}};
    for (const std::string& script : SCRIPTS)
        items["Mods/KOVA Mod/scripts/" + script] = "contents of KOVA Mod/scripts/" + script;
    return items;
}

// Gives each test its own TestTree with game and system folders, a valid release ZIP under
// downloads/, and a logger that records every line.
class Install : public testing::Test
{
protected:
    Install()
    {
        // downloads/ is not part of the tree, so it is created before the ZIP is written there.
        fs::create_directories(zip.parent_path());
        writeInstallableReleaseZip(zip);
    }

    void runInstall(unsigned int options)
    {
        // Paths are passed as UTF-8 strings. Every line goes into the fixture's logger, so a test
        // that runs twice must clear it or use another logger.
        install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), options, logger);
    }

    // Checks the build date line's form and puts the placeholder of expectedInstallLog in its place.
    Log withoutBuildDate(Log lines)
    {
        // Index 4 is the build-date line after the four input lines. A shorter log fails the size
        // check and is returned unchanged, and expectLog then reports the missing lines.
        EXPECT_GT(lines.size(), 4u);
        if (lines.size() > 4) {
            EXPECT_TRUE(std::regex_match(lines[4].message, BUILD_DATE_LINE)) << lines[4];
            lines[4].message = "<build date>";
        }
        return lines;
    }

    // On Windows the game's folders where the game and the system put them.
    TestTree tree{GameFolders::System};
    // Built from tree.root(). Members are initialised in declaration order, so tree must stay
    // declared above this line.
    fs::path zip = tree.root() / native("downloads/KOVA_1.0.zip");
    // Shared by runInstall. Tests that install again either clear its lines or record the later
    // run in a RecordingLogger of their own.
    RecordingLogger logger;
};

// A real install, checked through its whole log, the game's Bin folder, the documents folder and
// what stays in the extraction folder.
TEST_F(Install, CompleteInstall)
{
    runInstall(0);

    const fs::path extracted = tree.extractionDir(zip);
    // The order in which the scripts were moved comes from the log itself. Only the set is fixed,
    // through the sorted comparison, and expectedInstallLog then uses the logged order.
    const std::vector<std::string> scripts =
        entriesInLogOrder(logger.lines, "Moving ", extracted / native("KOVA Mod/scripts"));
    // ASSERT stops the test on a different set, because expectedInstallLog would be handed an
    // order that makes no sense.
    ASSERT_EQ(sortedCopy(scripts), SCRIPTS);
    expectLog(withoutBuildDate(logger.lines), expectedInstallLog(tree, zip, scripts, false));
#ifdef _WIN32
    // The game's own folder of the prefix, as the installation guess gives it.
    const LogLine library{"info", "Moving " + quoted(extracted / "d3d11.dll")
                                      + " to \"C:\\Program Files\\EA Games\\The Sims 4\\Game\\Bin\\d3d11.dll\""};
    // Looks for the literal line anywhere in the log. This checks the exact text of the path that
    // the library prints, beyond the comparison with the tree's own paths above.
    EXPECT_NE(std::find(logger.lines.begin(), logger.lines.end(), library), logger.lines.end());
#endif

    // Bin keeps the game's executable, and its d3d11.dll now has the same bytes as the plain
    // library fixture.
    EXPECT_EQ(readTree(tree.gameBinDir()),
              (std::map<std::string, std::string>{{"TS4_x64.exe", "game"},
                                                  {"d3d11.dll", readFile(fixtures::plainLibrary())}}));
    EXPECT_EQ(readTree(tree.docsDir()), installedDocs());
    // The extraction folder stays behind with the emptied folders.
    EXPECT_EQ(extractedItems(extracted), (std::map<std::string, std::string>{
                                             {"KOVA/", ""}, {"KOVA Mod/", ""}, {"KOVA Mod/scripts/", ""}}));
}

TEST_F(Install, SimulatedInstallChangesNeitherGameNorDocuments)
{
    // Snapshots taken before the run. A simulated install must leave both trees exactly as they
    // were.
    const auto game = readTree(tree.installDir());
    const auto docs = readTree(tree.docsDir());

    runInstall(OPTION_SIMULATE);

    const fs::path extracted = tree.extractionDir(zip);
    const std::vector<std::string> scripts =
        entriesInLogOrder(logger.lines, "Moving ", extracted / native("KOVA Mod/scripts"));
    ASSERT_EQ(sortedCopy(scripts), SCRIPTS);
    expectLog(withoutBuildDate(logger.lines), expectedInstallLog(tree, zip, scripts, true));

    EXPECT_EQ(readTree(tree.installDir()), game);
    EXPECT_EQ(readTree(tree.docsDir()), docs);
    // Simulate moves nothing, so the extraction folder still holds every ZIP entry. The comparison
    // relies on folder entry names that end in "/" with empty contents, the same form as
    // readTree's keys.
    std::map<std::string, std::string> wholeZip;
    for (const ZipEntry& entry : installableReleaseEntries())
        wholeZip[entry.name] = entry.contents;
    EXPECT_EQ(extractedItems(extracted), wholeZip);
}

TEST_F(Install, OverAPreviousInstall)
{
    runInstall(0);
    // Between the two installs the user edits the settings, adds a preset and a script, and an
    // older library takes d3d11.dll's place.
    writeFile(tree.kovaDataDir() / "Settings.ini", "user's settings");
    writeFile(tree.kovaDataDir() / "Presets.ini", "user's presets");
    writeFile(tree.modsDir() / "KOVA Mod/scripts/Extra.py", "user's script");
    writeFile(tree.gameBinDir() / "d3d11.dll", "older mod library");

    RecordingLogger second;
    install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), 0, second);

    EXPECT_EQ(second.lines.back(), INSTALL_COMPLETE);
    // Collects every line that is not info. Only the replace warnings below are expected, so the
    // second install must not warn about the backup.
    Log warnings;
    for (const LogLine& line : second.lines) {
        if (line.level != "info")
            warnings.push_back(line);
    }
    const LogLine backupLine{"info", "Backing up file " + quoted(tree.kovaDataDir() / "Settings.ini") + " to "
                                         + quoted(tree.kovaDataDir() / "Settings.ini.backup") + "..."};
    // The same backup line that the first install followed with "Backup failed". ASSERT is needed
    // because backupAt[1] is read next.
    const auto backupAt = std::find(second.lines.begin(), second.lines.end(), backupLine);
    ASSERT_NE(backupAt, second.lines.end());
    // An existing settings file is backed up without a warning.
    EXPECT_EQ(backupAt[1].message, "Installing DLL and related files...");

    // The replaced files in the order they are logged: the DLL, Settings.ini, then each script in
    // the order the library moved it. Extra.py and Presets.ini are not in the release and are
    // never replaced.
    std::vector<fs::path> replaced = {tree.gameBinDir() / "d3d11.dll", tree.kovaDataDir() / "Settings.ini"};
    for (const std::string& script : entriesInLogOrder(second.lines, "Moving ",
                                                       tree.extractionDir(zip) / native("KOVA Mod/scripts")))
        replaced.push_back(tree.modsDir() / native("KOVA Mod/scripts") / script);
    Log expectedWarnings;
    for (const fs::path& file : replaced)
        expectedWarnings.push_back({"warn", "Replacing file " + quoted(file) + "..."});
    EXPECT_EQ(warnings, expectedWarnings);

    // Files that are not in the release survive. The user's settings end up in the backup, while
    // Settings.ini holds the release's version again.
    auto docs = installedDocs();
    docs["KOVA/Settings.ini.backup"] = "user's settings";
    docs["KOVA/Presets.ini"] = "user's presets";
    docs["Mods/KOVA Mod/scripts/Extra.py"] = "user's script";
    EXPECT_EQ(readTree(tree.docsDir()), docs);
    // The older library is overwritten by the release's library.
    EXPECT_EQ(readFile(tree.gameBinDir() / "d3d11.dll"), readFile(fixtures::plainLibrary()));
}

class InstallBesideWrapper : public Install, public testing::WithParamInterface<const char*>
{
};

TEST_P(InstallBesideWrapper, MovesTheWrapperAsideAndUninstallLeavesIt)
{
    const std::string name = GetParam();
    // Any parameter other than "ReShade" takes the GShade fixture.
    const fs::path wrapper = name == "ReShade" ? fixtures::reshadeLibrary() : fixtures::gshadeLibrary();
    fs::copy_file(wrapper, tree.gameBinDir() / "d3d11.dll");
    // The library is expected to rename the wrapper to this name, for example ReShade64.dll.
    const fs::path aside = tree.gameBinDir() / (name + "64.dll");

    runInstall(0);

    // These lines must appear in this order with nothing between them: std::search finds only a
    // contiguous run.
    const Log expected = {
        {"warn", "Backup failed. Source file doesn't exist."},
        {"info", name + " detected. Moving and renaming DLL for KOVA compatibility..."},
        {"info", "Moving " + quoted(tree.gameBinDir() / "d3d11.dll") + " to " + quoted(aside)},
        {"info", "Installing DLL and related files..."},
        {"info", "Moving " + quoted(tree.extractionDir(zip) / "d3d11.dll") + " to "
                     + quoted(tree.gameBinDir() / "d3d11.dll")},
    };
    const auto start = std::search(logger.lines.begin(), logger.lines.end(), expected.begin(), expected.end());
    EXPECT_NE(start, logger.lines.end()) << "wrapper lines not found in order";
    EXPECT_EQ(logger.lines.back(), INSTALL_COMPLETE);
    EXPECT_EQ(readFile(aside), readFile(wrapper));
    EXPECT_EQ(readFile(tree.gameBinDir() / "d3d11.dll"), readFile(fixtures::plainLibrary()));

    RecordingLogger uninstallLogger;
    // The uninstall removes the release's d3d11.dll and leaves the renamed wrapper, so Bin holds
    // only the executable and the wrapper.
    uninstall(tree.installDir().u8string(), tree.docsDir().u8string(), 0, uninstallLogger);
    EXPECT_EQ(readTree(tree.gameBinDir()),
              (std::map<std::string, std::string>{{"TS4_x64.exe", "game"}, {name + "64.dll", readFile(wrapper)}}));
}

// The name generator uses the parameter as the test's name, giving Wrappers/…/ReShade and
// Wrappers/…/GShade.
INSTANTIATE_TEST_SUITE_P(Wrappers, InstallBesideWrapper, testing::Values("ReShade", "GShade"),
                         [](const auto& info) { return std::string(info.param); });

// The lines of a failure: the error and the summary of the three checks.
Log failureLines(const std::string& what, const char* zipValid, const char* installValid, const char* docsValid)
{
    // The second line sums up the three input checks as Yes or No. Callers that only need the
    // summary pass an empty what and take index 1.
    return {{"error", "Installer failed!: " + what},
            {"info", std::string("Further Information: KOVA ZIP File Valid? ") + zipValid + ". Install Dir Valid? "
                         + installValid + ". Docs Dir Valid? " + docsValid + "."}};
}

TEST_F(Install, RequisiteLibraryMissing)
{
    // Removes one requisite library from the tree's system folder, so the check fails partway
    // through the list.
    tree.removeSystemLibrary("ws2_32.dll");
    const auto game = readTree(tree.installDir());
    const auto docs = readTree(tree.docsDir());

    runInstall(0);

    Log expected = inputLines(zip, tree.installDir(), tree.docsDir());
    expected.push_back({"info", "<build date>"});
    appendRequisiteLines(expected, tree.systemDir());
    // Drops the found lines of the sixth to twelfth libraries, seven libraries at three lines
    // each, and keeps those of the first five before the missing library's lines.
    expected.resize(expected.size() - 3 * 7);  // ws2_32.dll is the sixth of twelve
    expectRequisiteMissing(expected, "ws2_32.dll");
    for (const LogLine& line : failureLines("Requisite library missing", "Yes", "Yes", "Yes"))
        expected.push_back(line);
    expectLog(withoutBuildDate(logger.lines), expected);

    // The requisite check runs before extraction, so no extraction folder is ever created.
    EXPECT_FALSE(fs::exists(tree.extractionDir(zip)));
    EXPECT_EQ(readTree(tree.installDir()), game);
    EXPECT_EQ(readTree(tree.docsDir()), docs);
}

TEST_F(Install, UnloadableModLibrary)
{
    // Writes the release again with a d3d11.dll taken from a fixture that is not a library, so the
    // load test of the extracted DLL fails.
    writeInstallableReleaseZip(zip, fixtures::notALibrary());
    const auto game = readTree(tree.installDir());
    const auto docs = readTree(tree.docsDir());

    runInstall(0);

    const fs::path library = tree.extractionDir(zip) / "d3d11.dll";
    Log expected = {{"info", "Testing KOVA DLL..."}};
    expectLoadTest(expected, library, 193);
    for (const LogLine& line : failureLines("Unable to load the KOVA DLL", "Yes", "Yes", "Yes"))
        expected.push_back(line);
    ASSERT_GE(logger.lines.size(), expected.size());
    // Compares only the tail of the log, from the load test on. The lines before it are covered by
    // CompleteInstall.
    expectLog(Log(logger.lines.end() - expected.size(), logger.lines.end()), expected);
    EXPECT_EQ(readTree(tree.installDir()), game);
    EXPECT_EQ(readTree(tree.docsDir()), docs);
}

// A set of bad inputs that only cause warnings: the install still completes.
struct InvalidInputCase
{
    const char* name;
    const char* zipName;     // a readable archive with the mod's files under this name
    bool dropLogPy;          // without KOVA Mod/scripts/Log.py
    bool emptyInstallDir;    // an empty folder as installation folder
    bool emptyDocsDir;       // an empty folder as documents folder
    // The warnings expected in this order, right after the build-date line.
    std::vector<const char*> warnings;
};

class InstallWithInvalidInput : public testing::TestWithParam<InvalidInputCase>
{
};

TEST_P(InstallWithInvalidInput, WarnsAndGoesOn)
{
    const InvalidInputCase& c = GetParam();
    // The test builds its own tree instead of using the Install fixture, because the ZIP's name
    // and contents differ from case to case.
    TestTree tree(GameFolders::System);
    const fs::path zip = tree.root() / "downloads" / c.zipName;
    std::vector<ZipEntry> entries = installableReleaseEntries();
    // remove_if followed by erase drops the one Log.py entry, so the archive no longer holds all
    // of the release's files.
    if (c.dropLogPy)
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const ZipEntry& e) { return e.name == "KOVA Mod/scripts/Log.py"; }),
                      entries.end());
    fs::create_directories(zip.parent_path());
    writeZip(zip, entries);
    // Empty folders under the tree root take the place of the game's or documents folder when the
    // case asks for it. create_directories makes them and leaves the tree's own folders as they
    // are.
    const fs::path installDir = c.emptyInstallDir ? tree.root() / "empty install" : tree.installDir();
    const fs::path docsDir = c.emptyDocsDir ? tree.root() / "empty docs" : tree.docsDir();
    fs::create_directories(installDir);
    fs::create_directories(docsDir);

    RecordingLogger logger;
    install(zip.u8string(), installDir.u8string(), docsDir.u8string(), 0, logger);

    // Indexes 0 to 4 are the input lines and the build date, and the warnings start at 5. The
    // ASSERT keeps both slices and the index read below within the log.
    ASSERT_GT(logger.lines.size(), 5 + c.warnings.size());
    Log warnings(logger.lines.begin() + 5, logger.lines.begin() + 5 + c.warnings.size());
    Log expected;
    for (const char* warning : c.warnings)
        expected.push_back({"warn", warning});
    EXPECT_EQ(warnings, expected);
    // The requisite check follows right after the warnings, which shows that the input checks warn
    // and do not stop the run.
    EXPECT_EQ(logger.lines[5 + c.warnings.size()].message, "Checking system for requisite libraries...");
    EXPECT_EQ(logger.lines.back(), INSTALL_COMPLETE);
    // Even into empty folders the install creates every path it needs for the DLL, the settings
    // and the scripts.
    EXPECT_TRUE(fs::exists(installDir / "Game/Bin/d3d11.dll"));
    EXPECT_TRUE(fs::exists(docsDir / "KOVA/Settings.ini"));
    EXPECT_TRUE(fs::exists(docsDir / "Mods/KOVA Mod/scripts/Client.py"));
}

// The exact texts of the input-check warnings. Only the installation-folder warning has no full
// stop, and the comparison depends on that.
const char* const ZIP_WARNING = "Specified KOVA ZIP file doesn't appear to be a valid KOVA release.";
const char* const INSTALL_DIR_WARNING = "Specified Sims 4 installation directory does not appear to be valid";
const char* const DOCS_DIR_WARNING = "Specified Sims 4 documents directory does not appear to be valid.";

// ZipName has the right contents under a name that the check rejects. ZipContent has the right
// name without Log.py. Folders makes both folders empty and gives two warnings in this order.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallWithInvalidInput,
    testing::Values(InvalidInputCase{"ZipName", "release-1.0.zip", false, false, false, {ZIP_WARNING}},
                    InvalidInputCase{"ZipContent", "KOVA_1.0.zip", true, false, false, {ZIP_WARNING}},
                    InvalidInputCase{"Folders", "KOVA_1.0.zip", false, true, true,
                                     {INSTALL_DIR_WARNING, DOCS_DIR_WARNING}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Install, MissingZipWithInvalidName)
{
    // A name that the check rejects and no file behind it. The warning is logged and the run goes
    // on until the archive is opened.
    zip = tree.root() / native("downloads/release.zip");

    runInstall(0);

    Log expected = inputLines(zip, tree.installDir(), tree.docsDir());
    expected.push_back({"info", "<build date>"});
    expected.push_back({"warn", ZIP_WARNING});
    appendRequisiteLines(expected, tree.systemDir());
    expected.push_back({"info", "Looks like all the libraries we need are there. Proceeding..."});
    expected.push_back({"info", "Extracting KOVA ZIP to a temporary directory..."});
    const Log actual = withoutBuildDate(logger.lines);
    // Exactly two lines follow the expected ones: the error from opening the archive and a summary
    // that reports the ZIP as not valid.
    ASSERT_EQ(actual.size(), expected.size() + 2);
    expectLog(Log(actual.begin(), actual.end() - 2), expected);
    EXPECT_EQ(actual[actual.size() - 2].level, "error");
    // rfind at position 0 tests for a prefix. The rest of the message comes from the archive code
    // and is not fixed here.
    EXPECT_EQ(actual[actual.size() - 2].message.rfind("Installer failed!: Error opening archive: ", 0), 0u)
        << actual[actual.size() - 2];
    EXPECT_EQ(actual.back(), failureLines("", "No", "Yes", "Yes")[1]);
}

class UnreadableZip : public Install, public testing::WithParamInterface<bool>
{
};

TEST_P(UnreadableZip, WithValidNameFailsBeforeAnyCheck)
{
    const bool exists = GetParam();
    // Removes the fixture's ZIP. For true, a text file is written under the same valid name.
    fs::remove(zip);
    if (exists)
        writeFile(zip, "not a ZIP archive");

    runInstall(0);

    const Log actual = withoutBuildDate(logger.lines);
    // Seven lines: four inputs, the build date, the error and the summary. No warning or requisite
    // line comes before them, and the summary reports all three inputs as No.
    ASSERT_EQ(actual.size(), 7u);
    Log expected = inputLines(zip, tree.installDir(), tree.docsDir());
    expected.push_back({"info", "<build date>"});
    expectLog(Log(actual.begin(), actual.begin() + 5), expected);
    EXPECT_EQ(actual[5].level, "error");
    EXPECT_EQ(actual[5].message.rfind("Installer failed!: Error opening archive: ", 0), 0u) << actual[5];
    EXPECT_EQ(actual[6], failureLines("", "No", "No", "No")[1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableZip, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NotAnArchive" : "Missing"; });

// Moves between two file systems: /dev/shm and the build folder's, as stat() tells them
// apart, on POSIX systems only.
#ifndef _WIN32
bool sameFileSystem(const fs::path& a, const fs::path& b)
{
    // stat returns 0 on success. If either call fails, the function answers false.
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0
        && first.st_dev == second.st_dev;
}

TEST(InstallAcrossFileSystems, ExtractsToOneFileSystemAndMovesToAnother)
{
    const fs::path shm = "/dev/shm";
    const fs::path buildFolder = fs::current_path();
    // Skips unless /dev/shm exists and lies on another device than the working folder, because the
    // test needs two file systems.
    if (!fs::is_directory(shm) || sameFileSystem(shm, buildFolder))
        GTEST_SKIP() << shm << " and the build folder " << buildFolder
                     << " are not two file systems here";

    TestTree temporary(shm);
    TestTree tree(buildFolder);
    // Points the library's temporary folder into /dev/shm, so the release is extracted there and
    // then moved into the tree under the build folder.
    tree.setTempDirVariable(temporary.tempDir().string());
    const fs::path zip = tree.root() / "KOVA_1.0.zip";
    writeInstallableReleaseZip(zip);

    RecordingLogger logger;
    install(zip.string(), tree.installDir().string(), tree.docsDir().string(), 0, logger);

    EXPECT_EQ(logger.lines.back(), INSTALL_COMPLETE);
    EXPECT_EQ(readTree(tree.docsDir()), installedDocs());
    EXPECT_EQ(readFile(tree.gameBinDir() / "d3d11.dll"), readFile(fixtures::plainLibrary()));
}
#endif

struct NotUtf8Case
{
    const char* name;
    int position;  // which argument holds the lone byte 0xFF
};

class NotUtf8 : public testing::TestWithParam<NotUtf8Case>
{
};

TEST_P(NotUtf8, ArgumentRaisesBeforeAnythingIsLogged)
{
    TestTree tree;
    std::string arguments[] = {(tree.root() / "KOVA_1.0.zip").u8string(), tree.installDir().u8string(),
                               tree.docsDir().u8string()};
    // The byte is appended to the end of the chosen argument.
    arguments[GetParam().position] += "\xff";
    const auto docs = readTree(tree.docsDir());

    RecordingLogger logger;
    // The bad argument raises filesystem_error out of install before the logger receives any line.
    EXPECT_THROW(install(arguments[0], arguments[1], arguments[2], 0, logger), fs::filesystem_error);
    // uninstall takes no ZIP, so only the two folder cases are checked there as well.
    if (GetParam().position > 0)
        EXPECT_THROW(uninstall(arguments[1], arguments[2], 0, logger), fs::filesystem_error);
    EXPECT_TRUE(logger.lines.empty());
    EXPECT_EQ(readTree(tree.docsDir()), docs);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotUtf8,
                         testing::Values(NotUtf8Case{"Zip", 0}, NotUtf8Case{"InstallDir", 1},
                                         NotUtf8Case{"DocsDir", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Everything from the first line with the given message on; empty when there is none.
Log from(const Log& lines, const std::string& message)
{
    // find_if returns end when no line matches, which makes the result empty.
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const LogLine& line) { return line.message == message; });
    return Log(at, lines.end());
}

// The release's entries with more after them.
std::vector<ZipEntry> releaseWith(const std::vector<ZipEntry>& more)
{
    // The extra entries come after the release's entries, so the release check has seen what it
    // needs before they are reached.
    std::vector<ZipEntry> entries = installableReleaseEntries();
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

// Names as ZIP tools write them, in a process that never set its locale ("C"), after
// the entries that the release check looks for.
TEST_F(Install, NonAsciiEntriesAreInstalledToo)
{
    // "C" is the locale a C program starts with. Asserting it means the test checks that entry
    // names convert without help from a locale.
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    // One non-ASCII name and one plain name after it, so a failure on the first entry would also
    // keep the second from being installed.
    writeZip(zip, releaseWith({{"KOVA Mod/scripts/Caf\xC3\xA9.py", "caf\xC3\xA9"},
                               {"KOVA Mod/scripts/Zzz.py", "last"}}));

    runInstall(0);

    EXPECT_EQ(logger.lines.back(), INSTALL_COMPLETE);
    const fs::path scripts = tree.modsDir() / "KOVA Mod" / "scripts";
    // u8path reads the bytes as UTF-8 to form the file name that is looked up.
    EXPECT_EQ(readFile(scripts / fs::u8path("Caf\xC3\xA9.py")), "caf\xC3\xA9");
    EXPECT_EQ(readFile(scripts / "Zzz.py"), "last");
}

// An extraction that stops before the archive's end fails the install: nothing is moved.
TEST_F(Install, EntriesThatCannotBeReadFailTheInstall)
{
    // One failing archive: the entries added to the release, whether the last header is cut, and
    // the expected error prefix and summary.
    struct Case
    {
        const char* name;
        std::vector<ZipEntry> more;
        bool damageLastHeader;
        const char* error;      // what the failure line begins with
        // Only index 1, the summary line, is used.
        Log summary;
    };
    // In the first case the summary reports all three inputs as No. In the second, the input
    // checks passed before the cut header was reached, so all three are Yes.
    const Case cases[] = {
        {"name flagged UTF-8 that is not", {{"KOVA Mod/scripts/bad\xff.py", "x"}}, false,
         "Installer failed!: filesystem error: ZIP archive entry without a UTF-8 path name", failureLines("", "No", "No", "No")},
        {"damaged header after the release", {{"KOVA Mod/scripts/Extra.py", "x"}}, true,
         "Installer failed!: Error reading entry header from ZIP file: ", failureLines("", "Yes", "Yes", "Yes")},
    };
    // One tree for all: the process keeps the temporary folder it found first.
    for (const Case& c : cases) {
        // Names the failing case in each message from this loop.
        SCOPED_TRACE(c.name);
        writeZip(zip, releaseWith(c.more));
        if (c.damageLastHeader) {
            const std::string bytes = readFile(zip);
            // Keeps the bytes up to 10 past the start of the last local file header signature, so
            // the archive ends inside that entry's header.
            writeFile(zip, bytes.substr(0, bytes.rfind("PK\x03\x04") + 10));
        }
        const auto docs = readTree(tree.docsDir());

        RecordingLogger logger;
        install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), 0, logger);

        ASSERT_GE(logger.lines.size(), 2u);
        // The second-to-last line is the error and the last line is the summary. The ASSERT above
        // keeps both indexes in range.
        const LogLine& failure = logger.lines[logger.lines.size() - 2];
        EXPECT_EQ(failure.level, "error");
        EXPECT_EQ(failure.message.rfind(c.error, 0), 0u) << failure;
        EXPECT_EQ(logger.lines.back(), c.summary[1]);
        EXPECT_EQ(readTree(tree.docsDir()), docs);
        // No DLL reached the game: nothing is moved when extraction fails.
        EXPECT_FALSE(fs::exists(tree.gameBinDir() / "d3d11.dll"));
    }
}

// The extraction folder of an earlier run with a ZIP of the same name is emptied first:
// what that release held and this one does not must not reach the game.
TEST_F(Install, LeftoversOfAnEarlierRunAreNotInstalled)
{
    // A release with a Stale.py that the next release lacks. Simulate leaves every extracted file
    // in place.
    writeZip(zip, releaseWith({{"KOVA Mod/scripts/Stale.py", "stale"}}));
    runInstall(OPTION_SIMULATE);
    const fs::path extracted = tree.extractionDir(zip);
    ASSERT_TRUE(fs::exists(extracted / native("KOVA Mod/scripts/Stale.py")));
    // A link left there is deleted as a link.
    const fs::path userFiles = tree.root() / "user files";
    writeTree(userFiles, {{"keep.py", "user's"}});
    // A link inside the marked extraction folder that leads to the user's files.
    makeFolderLink(userFiles, extracted / native("KOVA Mod/linked"));

    writeInstallableReleaseZip(zip);
    RecordingLogger second;
    install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), 0, second);

    // Lines from the start of extraction on. Index 1 must be the deletion of the earlier run's
    // folder, and index 2 shows what follows the deletion.
    const Log extraction = from(second.lines, "Extracting KOVA ZIP to a temporary directory...");
    ASSERT_GE(extraction.size(), 3u);
    EXPECT_EQ(extraction[1], (LogLine{"info", "Deleting what an earlier run left in " + quoted(extracted) + "..."}));
    // folderLinksAreRemovable tells whether this platform can delete such a link, and so which of
    // the two outcomes to expect.
    if (!folderLinksAreRemovable()) {
        // Wine cannot delete the link: the install fails there, and nothing is installed.
        EXPECT_EQ(extraction[2].level, "error");
        EXPECT_EQ(extraction[2].message.rfind("Installer failed!: ", 0), 0u) << extraction[2];
        EXPECT_EQ(second.lines.back(), failureLines("", "Yes", "Yes", "Yes")[1]);
        // Only Mods/ remains: the first run was simulated and the second one installed nothing.
        EXPECT_EQ(readTree(tree.docsDir()), (std::map<std::string, std::string>{{"Mods/", ""}}));
    } else {
        // After the deletion, extraction starts again with the first folder entry, so Stale.py
        // cannot reach the game.
        EXPECT_EQ(extraction[2], (LogLine{"info", "Created directory " + quoted(extracted / native("KOVA/"))}));
        EXPECT_EQ(second.lines.back(), INSTALL_COMPLETE);
        EXPECT_EQ(readTree(tree.docsDir()), installedDocs());
    }
    // In both branches the files behind the link stay as they were.
    EXPECT_EQ(readTree(userFiles), (std::map<std::string, std::string>{{"keep.py", "user's"}}));
}

// An extraction folder that is a link is replaced, not emptied through the link.
TEST_F(Install, ExtractionFolderThatIsALinkIsReplaced)
{
    // The extraction folder itself is made a link to the user's files before any install.
    const fs::path userFiles = tree.root() / "user files";
    writeTree(userFiles, {{"keep.py", "user's"}});
    makeFolderLink(userFiles, tree.extractionDir(zip));

    runInstall(0);

    if (!folderLinksAreRemovable()) {
        // Wine cannot delete the link: the install fails.
        EXPECT_EQ(logger.lines.back(), failureLines("", "Yes", "Yes", "Yes")[1]);
        // The link is still in place and still leads to the user's files.
        EXPECT_TRUE(isLinkTo(tree.extractionDir(zip), userFiles));
        EXPECT_EQ(readTree(tree.docsDir()), (std::map<std::string, std::string>{{"Mods/", ""}}));
    } else {
        EXPECT_EQ(logger.lines.back(), INSTALL_COMPLETE);
        // The link has been replaced by a real folder.
        EXPECT_FALSE(isLink(tree.extractionDir(zip)));
        EXPECT_EQ(readTree(tree.docsDir()), installedDocs());
    }
    EXPECT_EQ(readTree(userFiles), (std::map<std::string, std::string>{{"keep.py", "user's"}}));
}

// A release that lies in the temporary folder has the extraction folder's name: it is
// not taken for an earlier extraction.
TEST_F(Install, ReleaseInTheTemporaryFolderIsKept)
{
    // The ZIP lies in the temporary folder under the name its extraction folder would get, so the
    // two paths are the same.
    zip = tree.tempDir() / "KOVA_1.0.zip";
    writeInstallableReleaseZip(zip);
    const std::string release = readFile(zip);

    runInstall(0);

    // Under another name it would be its own extraction folder again: only moving it helps.
    EXPECT_EQ(from(logger.lines, "Extracting KOVA ZIP to a temporary directory..."),
              (Log{{"info", "Extracting KOVA ZIP to a temporary directory..."},
                   failureLines("Unable to extract the KOVA ZIP to " + quoted(zip)
                                    + ": the KOVA ZIP file itself lies there. Move the KOVA ZIP file out of the "
                                      "temporary folder.",
                                "Yes", "Yes", "Yes")[0],
                   failureLines("", "Yes", "Yes", "Yes")[1]}));
    // The release is still there, byte for byte.
    EXPECT_EQ(readFile(zip), release);
    // Only Mods/ remains in the documents folder.
    EXPECT_EQ(readTree(tree.docsDir()), (std::map<std::string, std::string>{{"Mods/", ""}}));
}

struct MarkEntryCase
{
    const char* name;
    const char* entry;    // as the release names it
    const char* refused;  // as the refusal names it
};

// Names that reach the mark: the mark as a file, the same name after "./", and the mark as a
// folder that holds a file.
const MarkEntryCase MARK_ENTRY_CASES[] = {
    {"File", ".kova-extraction", ".kova-extraction"},
    {"AfterADot", "./.kova-extraction", "./.kova-extraction"},
    {"FolderWithAFile", ".kova-extraction/inside.txt", ".kova-extraction/inside.txt"},
#ifdef _WIN32
    // Windows takes the name in any case for the mark's.
    {"OtherCase", ".KOVA-Extraction", ".KOVA-Extraction"},
#endif
};

class ReleaseEntryNamedLikeTheMark : public Install, public testing::WithParamInterface<std::tuple<MarkEntryCase, unsigned int>>
{
};

// A release entry that would be written over the extraction folder's mark is refused
// before anything is extracted: the folder keeps its mark, and the next install of a
// release of that name is not locked out.
TEST_P(ReleaseEntryNamedLikeTheMark, IsRefusedAndTheNextInstallWorks)
{
    // The case and the options, run once without and once with OPTION_SIMULATE.
    const auto& [c, options] = GetParam();
    writeZip(zip, releaseWith({{c.entry, "not a mark"}}));
    const fs::path extracted = tree.extractionDir(zip);
    const auto docs = readTree(tree.docsDir());

    // Two refused runs. The first makes and marks the folder. The second finds that mark, logs the
    // deletion, and is refused again. The mark must survive both runs.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        RecordingLogger refused;
        install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), options, refused);
        Log expected = {{"info", "Extracting KOVA ZIP to a temporary directory..."}};
        if (run == 2)
            expected.push_back({"info", "Deleting what an earlier run left in " + quoted(extracted) + "..."});
        // native turns the entry's separators into the platform's, because the refusal quotes the
        // name in that form.
        for (const LogLine& line : failureLines("Refusing ZIP archive entry \"" + native(c.refused).u8string()
                                                    + "\": it would be written over the installer's mark of the "
                                                      "extraction folder",
                                                "Yes", "Yes", "Yes"))
            expected.push_back(line);
        EXPECT_EQ(from(refused.lines, "Extracting KOVA ZIP to a temporary directory..."), expected);
        // With the mark taken out nothing is left: the refusal comes before any entry is written.
        EXPECT_EQ(extractedItems(extracted), (std::map<std::string, std::string>{}));
        EXPECT_EQ(readTree(tree.docsDir()), docs);
    }

    // A proper release under the same name then installs, so the refused runs did not lock the
    // folder.
    writeInstallableReleaseZip(zip);
    runInstall(options);
    // Uses find instead of back(), because a simulated run ends with the simulate line after
    // INSTALL_COMPLETE.
    EXPECT_TRUE(std::find(logger.lines.begin(), logger.lines.end(), INSTALL_COMPLETE) != logger.lines.end())
        << logger.lines.back();
}

// Every mark case runs both without options and simulated, and the name suffix tells the two
// apart.
INSTANTIATE_TEST_SUITE_P(Cases, ReleaseEntryNamedLikeTheMark,
                         testing::Combine(testing::ValuesIn(MARK_ENTRY_CASES), testing::Values(0u, OPTION_SIMULATE)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == OPTION_SIMULATE ? "_Simulated" : "");
                         });

// Without a temporary folder nothing is extracted, least of all into the working folder.
TEST_F(Install, TemporaryFolderUnknown)
{
    // Sets the temporary-folder variable to a path that the library cannot use, so it finds no
    // temporary folder.
    tree.setTempDirVariable("/" + std::string(1100, 't'));
    const fs::path working = tree.root() / "working";
    fs::create_directories(working);
    const fs::path previous = fs::current_path();
    // The working folder changes, so a relative extraction would land in working, which must stay
    // empty.
    fs::current_path(working);
    runInstall(0);
    // Restored right after the run. WorkingFolder below does the same for a whole scope.
    fs::current_path(previous);

    EXPECT_EQ(from(logger.lines, "Extracting KOVA ZIP to a temporary directory..."),
              (Log{{"info", "Extracting KOVA ZIP to a temporary directory..."},
                   failureLines("Unable to determine the temporary directory", "Yes", "Yes", "Yes")[0],
                   failureLines("", "Yes", "Yes", "Yes")[1]}));
    EXPECT_TRUE(fs::is_empty(working));
    EXPECT_EQ(readTree(tree.docsDir()), (std::map<std::string, std::string>{{"Mods/", ""}}));
}

// What a failed install found in the temporary folder: its error line and summary.
Log extractionFailure(const std::string& what, const char* zipValid)
{
    // The lines logged from the start of extraction when it fails: the start, the error, and a
    // summary that reports both folders as valid.
    Log lines = {{"info", "Extracting KOVA ZIP to a temporary directory..."}};
    for (const LogLine& line : failureLines(what, zipValid, "Yes", "Yes"))
        lines.push_back(line);
    return lines;
}

// The refusal endings, appended after the quoted extraction folder.
const std::string HOLDS_UNMARKED_FILES =
    ": it holds files that no install of this installer marked. Move it away or rename the KOVA ZIP file.";
const std::string A_FILE_LIES_THERE =
    ": a file that no install of this installer made lies there. Move it away or rename the KOVA ZIP file.";
const std::string RELEASE_LIES_THERE =
    ": the KOVA ZIP file itself lies there. Move the KOVA ZIP file elsewhere or rename it.";

// Every item of the tree and of the game's folders, with its contents.
std::vector<std::map<std::string, std::string>> snapshot(const TestTree& tree)
{
    // The tree root and both game folders, compared as a whole before and after a run.
    return {readTree(tree.root()), readTree(tree.installDir()), readTree(tree.docsDir())};
}

// Whether an install, simulated or not, logged its completion.
bool completed(const Log& lines)
{
    // Uses find instead of back(), so simulated runs, which add a line after completion, also
    // count as complete.
    return std::find(lines.begin(), lines.end(), INSTALL_COMPLETE) != lines.end();
}

// A user's home folder that is the temporary folder too, where a wrong extraction folder
// costs the most: documents, saves, a folder named like the extraction folder, and a
// release in dl/.
class TemporaryFolderAtHome : public Install
{
protected:
    // home holds a folder named KOVA_1.0.zip, which is the extraction folder that dl/KOVA_1.0.zip
    // would get, with user files in it and below it. It also holds documents, saves, an
    // elsewhere/saves folder and dl/. The release is written into dl/.
    TemporaryFolderAtHome()
    {
        writeTree(home, {{"Documents/notes.txt", "user's notes"},
                         {"KOVA_1.0.zip/mine.txt", "user's file"},
                         {"KOVA_1.0.zip/sub/deep.txt", "user's deeper file"},
                         {"saves/slot1.save", "user's save"},
                         {"elsewhere/saves/", ""}, {"dl/", ""}});
        writeInstallableReleaseZip(home / native("dl/KOVA_1.0.zip"));
        // Makes home the temporary folder.
        tree.setTempDirVariable(home.u8string());
    }

    const fs::path home = tree.root() / "home";
};

struct NoFileCase
{
    const char* name;
    std::string (*zip)(const fs::path& home);
};

// Each path names a folder or nothing at all: dl with a trailing separator, a folder named like
// the user's saves, an empty string, and dl followed by "." or "..".
const NoFileCase NO_FILE_CASES[] = {
    {"FolderEndingInASeparator", [](const fs::path& home) { return (home / "dl").u8string() + SEP; }},
    {"FolderNamedLikeAUsersFolder", [](const fs::path& home) { return (home / native("elsewhere/saves")).u8string(); }},
    {"EmptyPath", [](const fs::path&) { return std::string(); }},
    {"Dot", [](const fs::path& home) { return (home / "dl").u8string() + SEP + "."; }},
    {"DotDot", [](const fs::path& home) { return (home / "dl").u8string() + SEP + ".."; }},
};

class ZipPathThatNamesNoFile : public TemporaryFolderAtHome,
                               public testing::WithParamInterface<std::tuple<NoFileCase, unsigned int>>
{
};

// The ZIP is opened before anything in the temporary folder is touched: a path that
// names no file fails there, and the extraction folder is never the temporary folder
// itself or one above it.
TEST_P(ZipPathThatNamesNoFile, FailsBeforeAnythingIsTouched)
{
    const auto& [c, options] = GetParam();
    const auto before = snapshot(tree);

    install(c.zip(home), tree.installDir().u8string(), tree.docsDir().u8string(), options, logger);

    const Log tail = from(logger.lines, "Extracting KOVA ZIP to a temporary directory...");
    // Three lines from the start of extraction: the start, the opening error and the summary. The
    // ASSERT message shows the last line when the count differs.
    ASSERT_EQ(tail.size(), 3u) << logger.lines.back();
    EXPECT_EQ(tail[1].level, "error");
    EXPECT_EQ(tail[1].message.rfind("Installer failed!: Error opening archive: ", 0), 0u) << tail[1];
    EXPECT_EQ(tail[2], failureLines("", "No", "Yes", "Yes")[1]);
    // Nothing in the tree root, the game's folder or the documents folder changed.
    EXPECT_EQ(snapshot(tree), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipPathThatNamesNoFile,
                         testing::Combine(testing::ValuesIn(NO_FILE_CASES), testing::Values(0u, OPTION_SIMULATE)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == OPTION_SIMULATE ? "_Simulated" : "");
                         });

struct ForeignFolderCase
{
    const char* name;
    // Makes what stands where the release is extracted; returns the release ZIP.
    fs::path (*prepare)(const TestTree& tree, const fs::path& home, unsigned int options);
    // The summary's answer for the ZIP. Only the case that names the ZIP Documents expects No.
    const char* zipValid;
    // The expected ending of the refusal. Most cases are folders with unmarked contents, so that
    // is the default.
    const std::string* refusal = &HOLDS_UNMARKED_FILES;
};

// An install of the release zip, simulated or not, that leaves its extraction folder.
void installEarlier(const TestTree& tree, const fs::path& zip, unsigned int options)
{
    // A logger of its own, so the earlier run's lines never mix with the run under test.
    RecordingLogger earlier;
    install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), options, earlier);
    EXPECT_TRUE(completed(earlier.lines));
}

const ForeignFolderCase FOREIGN_FOLDER_CASES[] = {
    {"UsersFolderNamedLikeTheExtractionFolder",
     [](const TestTree&, const fs::path& home, unsigned int) { return home / native("dl/KOVA_1.0.zip"); },
     "Yes"},
    {"ZipNamedLikeAUsersFolder",
     [](const TestTree&, const fs::path& home, unsigned int) {
         // A ZIP named Documents, whose extraction folder is home/Documents with the user's notes
         // in it.
         const fs::path zip = home / native("dl/Documents");
         writeInstallableReleaseZip(zip);
         return zip;
     },
     "No"},
    // An earlier install's folder copied by hand, its mark included, with the user's
    // file added: the copy is not the folder that the install made.
    {"CopyOfAnEarlierExtractionFolder",
     [](const TestTree& tree, const fs::path& home, unsigned int options) {
         // Under home, which is the temporary folder, this release is extracted to
         // home/KOVA_2.0.zip.
         const fs::path zip = home / native("dl/KOVA_2.0.zip");
         writeInstallableReleaseZip(zip);
         installEarlier(tree, zip, options);
         const fs::path extracted = home / "KOVA_2.0.zip";
         // The folder is copied with its mark, a user file is added, and the copy then replaces
         // the original under the same path.
         fs::copy(extracted, home / "copy", fs::copy_options::recursive);
         writeFile(home / native("copy/mine.txt"), "user's file");
         removeTree(extracted);
         fs::rename(home / "copy", extracted);
         return zip;
     },
     "Yes"},
    // A temporary-files cleaner took the mark of an earlier extraction folder, and the
    // user saved a file there since.
    {"UnmarkedExtractionFolderWithAFileOfTheUser",
     [](const TestTree& tree, const fs::path& home, unsigned int options) {
         // An earlier run leaves a marked folder. Its mark is then removed and a user file is
         // added.
         const fs::path zip = home / native("dl/KOVA_2.0.zip");
         writeInstallableReleaseZip(zip);
         installEarlier(tree, zip, options);
         fs::remove(home / native("KOVA_2.0.zip/.kova-extraction"));
         writeFile(home / native("KOVA_2.0.zip/KOVA Mod/notes.txt"), "user's notes");
         return zip;
     },
     "Yes"},
    // Folders only, but one of them is a link to the user's folder.
    {"FoldersAndALinkToAUsersFolder",
     [](const TestTree&, const fs::path& home, unsigned int) {
         // Only folders plus a link to elsewhere: still refused, because the link leads to the
         // user's folders.
         const fs::path zip = home / native("dl/KOVA_2.0.zip");
         writeInstallableReleaseZip(zip);
         fs::create_directories(home / native("KOVA_2.0.zip/KOVA Mod/scripts"));
         makeFolderLink(home / "elsewhere", home / native("KOVA_2.0.zip/KOVA Mod/linked"));
         return zip;
     },
     "Yes"},
    {"UsersFileNamedLikeTheExtractionFolder",
     [](const TestTree&, const fs::path& home, unsigned int) {
         // A user's file lies where the extraction folder would go, and A_FILE_LIES_THERE is
         // expected.
         const fs::path zip = home / native("dl/KOVA_2.0.zip");
         writeInstallableReleaseZip(zip);
         writeFile(home / "KOVA_2.0.zip", "an older download of the user's");
         return zip;
     },
     "Yes", &A_FILE_LIES_THERE},
};

class FolderThatNoInstallMade : public TemporaryFolderAtHome,
                                public testing::WithParamInterface<std::tuple<ForeignFolderCase, unsigned int>>
{
};

// Only a folder that an earlier install made and marked is emptied. Anything else at
// that place stays as it is, and the install fails before it extracts.
TEST_P(FolderThatNoInstallMade, IsNeitherEmptiedNorExtractedInto)
{
    // The case prepares the home folder and gives back the ZIP, before the snapshot is taken.
    const auto& [c, options] = GetParam();
    const fs::path zip = c.prepare(tree, home, options);
    const auto before = snapshot(tree);

    install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), options, logger);

    // The extraction folder is home followed by the ZIP's file name.
    const std::string folder = quoted(home / zip.filename());
    EXPECT_EQ(from(logger.lines, "Extracting KOVA ZIP to a temporary directory..."),
              extractionFailure("Unable to extract the KOVA ZIP to " + folder + *c.refusal, c.zipValid));
    // The refused folder and everything else stay exactly as they were.
    EXPECT_EQ(snapshot(tree), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderThatNoInstallMade,
                         testing::Combine(testing::ValuesIn(FOREIGN_FOLDER_CASES),
                                          testing::Values(0u, OPTION_SIMULATE)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == OPTION_SIMULATE ? "_Simulated" : "");
                         });

struct ReleaseInsideCase
{
    const char* name;
    bool earlierInstall;  // the extraction folder is one that an install made
    const char* inside;   // where the release lies in the extraction folder
    // The path that the install is given for the release, made of links where the case
    // says so.
    fs::path (*given)(const fs::path& root, const fs::path& extracted, const fs::path& release);
};

// The default: the release's path as it is, with no link on the way.
fs::path givenAsItIs(const fs::path&, const fs::path&, const fs::path& release)
{
    return release;
}

const ReleaseInsideCase RELEASE_INSIDE_CASES[] = {
    {"UsersFolder", false, "KOVA_1.0.zip", givenAsItIs},
    {"FolderOfAnEarlierInstall", true, "KOVA_1.0.zip", givenAsItIs},
    {"ThroughALink", true, "KOVA_1.0.zip",
     [](const fs::path& root, const fs::path& extracted, const fs::path&) {
         makeFolderLink(extracted, root / "linked downloads");
         return root / "linked downloads" / "KOVA_1.0.zip";
     }},
    // The release was moved deeper into the folder, and a link left where it was.
    {"ThroughALinkToTheZip", true, "KOVA/sub/KOVA_1.0.zip",
     [](const fs::path& root, const fs::path&, const fs::path& release) {
         // The release was moved deeper, and a file link at the tree root still leads to it under
         // its old name.
         makeFileLink(release, root / "KOVA_1.0.zip");
         return root / "KOVA_1.0.zip";
     }},
    {"ThroughALinkToAFolderInside", true, "KOVA/sub/KOVA_1.0.zip",
     [](const fs::path& root, const fs::path&, const fs::path& release) {
         // A folder link at the tree root leads to the folder that holds the release.
         makeFolderLink(release.parent_path(), root / "dl");
         return root / "dl" / "KOVA_1.0.zip";
     }},
#ifndef _WIN32
    // ".." after a link leads up from where the link leads to. (Windows takes ".." away
    // from the name before it follows any link.)
    {"ThroughALinkAndDotDot", true, "KOVA/sub/KOVA_1.0.zip",
     [](const fs::path& root, const fs::path&, const fs::path& release) {
         // On POSIX, lnk/.. resolves from where lnk leads, release.parent/x, so it names
         // release.parent and the given path reaches the release.
         fs::create_directories(release.parent_path() / "x");
         makeFolderLink(release.parent_path() / "x", root / "lnk");
         return root / "lnk" / ".." / "KOVA_1.0.zip";
     }},
#endif
};

class ReleaseInsideTheExtractionFolder
    : public Install,
      public testing::WithParamInterface<std::tuple<ReleaseInsideCase, unsigned int>>
{
};

// A release saved into the folder it would be extracted to is never deleted, whatever
// links its path leads through.
TEST_P(ReleaseInsideTheExtractionFolder, IsKept)
{
    const auto& [c, options] = GetParam();
    // Computed from the fixture's ZIP before zip is reassigned. Every given path ends in
    // KOVA_1.0.zip, so each names this same extraction folder.
    const fs::path extracted = tree.extractionDir(zip);
    if (c.earlierInstall) {
        // When the case asks for it, an earlier install makes and marks the extraction folder. The
        // log is then cleared so that from() only sees the next run.
        runInstall(options);
        ASSERT_TRUE(completed(logger.lines));
        logger.lines.clear();
    }
    const fs::path release = extracted / native(c.inside);
    // Creates the folders inside the extraction folder that the release is written into.
    fs::create_directories(release.parent_path());
    writeInstallableReleaseZip(release);
    // From here on the install is given this path, which may pass through links.
    zip = c.given(tree.root(), extracted, release);
    const auto before = snapshot(tree);

    runInstall(options);

    EXPECT_EQ(from(logger.lines, "Extracting KOVA ZIP to a temporary directory..."),
              extractionFailure("Unable to extract the KOVA ZIP to " + quoted(extracted) + RELEASE_LIES_THERE, "Yes"));
    EXPECT_EQ(snapshot(tree), before);
    // Reading through the given path still reaches the release's bytes, so the release was not
    // deleted.
    EXPECT_EQ(readFile(release), readFile(zip));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseInsideTheExtractionFolder,
                         testing::Combine(testing::ValuesIn(RELEASE_INSIDE_CASES),
                                          testing::Values(0u, OPTION_SIMULATE)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == OPTION_SIMULATE ? "_Simulated" : "");
                         });

struct LostMarkCase
{
    const char* name;
    // Leaves at the extraction folder of zip what an earlier run left, without a valid mark.
    void (*leave)(const TestTree& tree, const fs::path& zip);
};

const LostMarkCase LOST_MARK_CASES[] = {
    // A temporary-files cleaner took the old mark; the emptied folders stay.
    {"MarkTakenByACleaner",
     [](const TestTree& tree, const fs::path& zip) {
         // A real earlier install, after which a cleaner is taken to have deleted the mark.
         installEarlier(tree, zip, 0);
         fs::remove(tree.extractionDir(zip) / ".kova-extraction");
     }},
    // The disk was full when the mark was written.
    {"EmptyMark",
     [](const TestTree& tree, const fs::path& zip) {
         installEarlier(tree, zip, 0);
         // The mark file is still there but empty.
         writeFile(tree.extractionDir(zip) / ".kova-extraction", "");
     }},
    // The same, and made read-only, which stops Windows from deleting it.
    {"ReadOnlyEmptyMark",
     [](const TestTree& tree, const fs::path& zip) {
         installEarlier(tree, zip, 0);
         const fs::path mark = tree.extractionDir(zip) / ".kova-extraction";
         writeFile(mark, "");
         // Removes every write bit, so the empty mark is also read-only.
         fs::permissions(mark, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
     }},
    // A run that ended before it wrote its mark, or a version that wrote none.
    {"FoldersWithoutAMark",
     [](const TestTree& tree, const fs::path& zip) {
         // Folders only, the same ones an emptied extraction folder keeps, with no mark at all.
         fs::create_directories(tree.extractionDir(zip) / native("KOVA Mod/scripts"));
         fs::create_directories(tree.extractionDir(zip) / "KOVA");
     }},
};

class ExtractionFolderThatLostItsMark
    : public Install,
      public testing::WithParamInterface<std::tuple<LostMarkCase, unsigned int>>
{
};

// A folder that holds folders only loses nothing when it goes: it is removed, and the
// release is extracted into a new folder with a mark of its own.
TEST_P(ExtractionFolderThatLostItsMark, IsRemovedAndMadeAgain)
{
    // The case sets up the unmarked folder before the documents snapshot.
    const auto& [c, options] = GetParam();
    c.leave(tree, zip);
    const fs::path extracted = tree.extractionDir(zip);
    const auto docs = readTree(tree.docsDir());

    runInstall(options);

    const Log extraction = from(logger.lines, "Extracting KOVA ZIP to a temporary directory...");
    ASSERT_GE(extraction.size(), 2u);
    EXPECT_EQ(extraction[1], (LogLine{"info", "Deleting what an earlier run left in " + quoted(extracted) + "..."}));
    EXPECT_TRUE(completed(logger.lines)) << logger.lines.back();
    // What stays after a real install: the emptied folders. A simulated install moves nothing, so
    // every entry stays there as well.
    std::map<std::string, std::string> left = {{"KOVA/", ""}, {"KOVA Mod/", ""}, {"KOVA Mod/scripts/", ""}};
    if (options == OPTION_SIMULATE) {
        for (const ZipEntry& entry : installableReleaseEntries())
            left[entry.name] = entry.contents;
        EXPECT_EQ(readTree(tree.docsDir()), docs);
    } else {
        auto installed = installedDocs();
        // Cases with an earlier install left a Settings.ini, which the new install backs up.
        if (docs.count("KOVA/Settings.ini"))
            installed["KOVA/Settings.ini.backup"] = docs.at("KOVA/Settings.ini");
        EXPECT_EQ(readTree(tree.docsDir()), installed);
    }
    EXPECT_EQ(extractedItems(extracted), left);

    // The new mark holds: the next install empties the folder as one of its own.
    RecordingLogger next;
    // A third run with the same options must complete, which shows that the new mark is accepted.
    install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), options, next);
    EXPECT_TRUE(completed(next.lines)) << next.lines.back();
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractionFolderThatLostItsMark,
                         testing::Combine(testing::ValuesIn(LOST_MARK_CASES), testing::Values(0u, OPTION_SIMULATE)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == OPTION_SIMULATE ? "_Simulated" : "");
                         });

void makeReadOnly(const fs::path& file)
{
    // Removes the write bit for owner, group and others; the test comment above explains why this
    // matters on Windows.
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Windows refuses to delete or replace a read-only file, even for an administrator. The
// files of an earlier install that became read-only (by hand, by a backup tool) block
// neither a new install nor the uninstall.
TEST_F(Install, ReadOnlyFilesOfAnEarlierInstall)
{
    // A first real install gives the files that are then made read-only.
    runInstall(0);
    ASSERT_EQ(logger.lines.back(), INSTALL_COMPLETE);
    const fs::path settings = tree.kovaDataDir() / "Settings.ini";
    const fs::path settingsBackup = tree.kovaDataDir() / "Settings.ini.backup";
    const std::vector<fs::path> files = {settings, tree.modsDir() / native("KOVA Mod/scripts/Log.py"),
                                         tree.gameBinDir() / "d3d11.dll"};
    // The backup is included once it exists, from the first loop on.
    auto makeAllReadOnly = [&] {
        for (const fs::path& file : files)
            makeReadOnly(file);
        if (fs::exists(settingsBackup))
            makeReadOnly(settingsBackup);
    };

    // Runs twice, so the second run also meets a read-only backup made by the first.
    for (int again = 1; again <= 2; ++again) {
        SCOPED_TRACE(again);
        makeAllReadOnly();
        RecordingLogger next;
        install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), 0, next);
        EXPECT_EQ(next.lines.back(), INSTALL_COMPLETE);
        // Each run backs up the release's settings that the run before installed.
        EXPECT_EQ(readFile(settingsBackup), "contents of KOVA/Settings.ini");
#ifdef _WIN32
        // The backup does not take the settings file's read-only attribute.
        EXPECT_NE(fs::status(settingsBackup).permissions() & fs::perms::owner_write, fs::perms::none);
#endif
    }
    auto docs = installedDocs();
    docs["KOVA/Settings.ini.backup"] = "contents of KOVA/Settings.ini";
    EXPECT_EQ(readTree(tree.docsDir()), docs);

    // The uninstall then has to delete read-only files in the game and documents folders too.
    makeAllReadOnly();
    RecordingLogger removal;
    uninstall(tree.installDir().u8string(), tree.docsDir().u8string(), 0, removal);
    EXPECT_EQ(removal.lines.back(), (LogLine{"info", "Uninstallation complete. Thanks for trying KOVA."}));
    EXPECT_EQ(readTree(tree.docsDir()), (std::map<std::string, std::string>{{"Mods/", ""}}));
    // Bin is left with only the executable.
    EXPECT_EQ(readTree(tree.gameBinDir()), (std::map<std::string, std::string>{{"TS4_x64.exe", "game"}}));
}

class Uninstall : public Install
{
protected:
    // Uses the fixture's tree and a logger of its own, kept apart from the install's logger.
    void runUninstall(unsigned int options)
    {
        uninstall(tree.installDir().u8string(), tree.docsDir().u8string(), options, uninstallLogger);
    }

    RecordingLogger uninstallLogger;
};

TEST_F(Uninstall, RemovesACompleteInstall)
{
    runInstall(0);
    // An older backup, so the data folder holds two files to delete.
    writeFile(tree.kovaDataDir() / "Settings.ini.backup", "older settings");

    runUninstall(0);

    const fs::path scriptsDir = tree.modsDir() / native("KOVA Mod/scripts");
    // The deletion order is read from the log, as for install, and checked as a set.
    const std::vector<std::string> scripts = entriesInLogOrder(uninstallLogger.lines, "Deleting ", scriptsDir);
    ASSERT_EQ(sortedCopy(scripts), SCRIPTS);
    const std::vector<std::string> data =
        entriesInLogOrder(uninstallLogger.lines, "Deleting ", tree.kovaDataDir());
    ASSERT_EQ(sortedCopy(data), (std::vector<std::string>{"Settings.ini", "Settings.ini.backup"}));

    // The expected order: the DLL, then KOVA Mod and its scripts folder and files, then the KOVA
    // folder and its files. Files are logged as warnings and folders as info.
    Log expected = {{"info", "Uninstalling KOVA..."},
                    {"warn", "Deleting " + quoted(tree.gameBinDir() / "d3d11.dll")},
                    {"info", "Recursively deleting directory " + quoted(tree.modsDir() / "KOVA Mod")},
                    {"info", "Recursively deleting directory " + quoted(scriptsDir)}};
    for (const std::string& script : scripts)
        expected.push_back({"warn", "Deleting " + quoted(scriptsDir / script)});
    expected.push_back({"info", "Recursively deleting directory " + quoted(tree.kovaDataDir())});
    for (const std::string& file : data)
        expected.push_back({"warn", "Deleting " + quoted(tree.kovaDataDir() / file)});
    expected.push_back({"info", "Uninstallation complete. Thanks for trying KOVA."});
    expectLog(uninstallLogger.lines, expected);

    // The installation folder keeps Game/, Game/Bin/ and the executable.
    EXPECT_EQ(readTree(tree.installDir()),
              (std::map<std::string, std::string>{{"Game/", ""}, {"Game/Bin/", ""}, {"Game/Bin/TS4_x64.exe", "game"}}));
    EXPECT_EQ(readTree(tree.docsDir()), (std::map<std::string, std::string>{{"Mods/", ""}}));
}

TEST_F(Uninstall, NothingInstalledStopsAtTheFirstMissingItem)
{
    // Documents hold mod files while no DLL is installed. The uninstall throws at d3d11.dll, so
    // these files stay.
    writeFile(tree.kovaDataDir() / "Settings.ini", "user's settings");
    writeFile(tree.modsDir() / "KOVA Mod/scripts/Client.py", "script");
    const auto docs = readTree(tree.docsDir());

    try {
        runUninstall(0);
        FAIL() << "no exception";
    } catch (const InstallError& error) {
        // The exception carries this exact message, and nothing after the DLL line is logged.
        EXPECT_STREQ(error.what(), "Unable to remove file: file doesn't exist");
    }

    expectLog(uninstallLogger.lines, {{"info", "Uninstalling KOVA..."},
                                      {"warn", "Deleting " + quoted(tree.gameBinDir() / "d3d11.dll")}});
    EXPECT_EQ(readTree(tree.docsDir()), docs);
}

TEST_F(Uninstall, NothingInstalledSimulatedGoesToTheEnd)
{
    // Simulated with nothing installed: each deletion is only logged, followed by the
    // simulate-remove line, and the run reaches its end.
    runUninstall(OPTION_SIMULATE);

    expectLog(uninstallLogger.lines,
              {{"info", "Uninstalling KOVA..."},
               {"warn", "Deleting " + quoted(tree.gameBinDir() / "d3d11.dll")},
               SIMULATE_REMOVE,
               {"warn", "Deleting " + quoted(tree.modsDir() / "KOVA Mod")},
               SIMULATE_REMOVE,
               {"warn", "Deleting " + quoted(tree.kovaDataDir())},
               SIMULATE_REMOVE,
               {"info", "Uninstallation complete. Thanks for trying KOVA."},
               {"debug", "Simulate: This is the end of the simulated uninstallation. Absolutely nothing was changed."}});
}

// A mod developer's KOVA Mod and KOVA are links to working copies: uninstall removes the
// links and leaves the working copies alone.
TEST_F(Uninstall, LinkedFoldersAreRemovedAsLinks)
{
    // A real install, whose folders are then moved out into work.
    runInstall(0);
    const fs::path workingMod = tree.root() / native("work/KOVA Mod");
    const fs::path workingData = tree.root() / native("work/KOVA");
    fs::create_directories(workingMod.parent_path());
    // The installed folders move to work, and links to them take their places.
    fs::rename(tree.modsDir() / "KOVA Mod", workingMod);
    fs::rename(tree.kovaDataDir(), workingData);
    makeFolderLink(workingMod, tree.modsDir() / "KOVA Mod");
    makeFolderLink(workingData, tree.kovaDataDir());
    const auto work = readTree(tree.root() / "work");

    // The links are each logged as a single deletion, not as a recursive folder deletion.
    Log expected = {{"info", "Uninstalling KOVA..."},
                    {"warn", "Deleting " + quoted(tree.gameBinDir() / "d3d11.dll")},
                    {"warn", "Deleting " + quoted(tree.modsDir() / "KOVA Mod")}};
    if (!folderLinksAreRemovable()) {
        // Wine cannot delete the link: the uninstall stops at the first one.
        EXPECT_THROW(runUninstall(0), fs::filesystem_error);
        // The uninstall stops right after the KOVA Mod line, so both links remain.
        expectLog(uninstallLogger.lines, expected);
        EXPECT_TRUE(isLinkTo(tree.modsDir() / "KOVA Mod", workingMod));
        EXPECT_TRUE(isLinkTo(tree.kovaDataDir(), workingData));
    } else {
        runUninstall(0);
        expected.push_back({"warn", "Deleting " + quoted(tree.kovaDataDir())});
        expected.push_back({"info", "Uninstallation complete. Thanks for trying KOVA."});
        expectLog(uninstallLogger.lines, expected);
        EXPECT_EQ(readTree(tree.docsDir()), (std::map<std::string, std::string>{{"Mods/", ""}}));
    }
    EXPECT_EQ(readTree(tree.root() / "work"), work);
    // Confirms that work holds installed files, so the comparison above is not between empty
    // trees.
    EXPECT_EQ(work.count("KOVA Mod/scripts/Log.py"), 1u);
}

// A ReShade or GShade d3d11.dll is not KOVA's: it stays, and the mod's folders go.
class UninstallBesideWrapper : public Uninstall, public testing::WithParamInterface<const char*>
{
};

TEST_P(UninstallBesideWrapper, LeavesTheWrapperInPlace)
{
    const std::string name = GetParam();
    const fs::path wrapper = name == "ReShade" ? fixtures::reshadeLibrary() : fixtures::gshadeLibrary();
    const fs::path library = tree.gameBinDir() / "d3d11.dll";
    // Simulated first and then for real. The documents and the wrapper are written again before
    // each run.
    for (const unsigned int options : {OPTION_SIMULATE, 0u}) {
        SCOPED_TRACE(options);
        writeTree(tree.docsDir(), installedDocs());
        fs::copy_file(wrapper, library, fs::copy_options::overwrite_existing);
        uninstallLogger.lines.clear();

        runUninstall(options);

        ASSERT_GE(uninstallLogger.lines.size(), 3u);
        EXPECT_EQ(uninstallLogger.lines[1],
                  (LogLine{"warn", "Leaving " + quoted(library) + " in place: it is " + name + "'s library, not KOVA's."}));
        EXPECT_EQ(uninstallLogger.lines[2],
                  (LogLine{"info", "Recursively deleting directory " + quoted(tree.modsDir() / "KOVA Mod")}));
        const LogLine complete{"info", "Uninstallation complete. Thanks for trying KOVA."};
        EXPECT_NE(std::find(uninstallLogger.lines.begin(), uninstallLogger.lines.end(), complete),
                  uninstallLogger.lines.end());
        EXPECT_EQ(readFile(library), readFile(wrapper));
        const std::map<std::string, std::string> uninstalled = {{"Mods/", ""}};
        // After a real run only Mods/ remains. After a simulated run the documents are unchanged.
        EXPECT_EQ(readTree(tree.docsDir()), options == 0 ? uninstalled : installedDocs());
    }
}

INSTANTIATE_TEST_SUITE_P(Wrappers, UninstallBesideWrapper, testing::Values("ReShade", "GShade"),
                         [](const auto& info) { return std::string(info.param); });

// What a player may have unpacked in the folder the installer was started in: the mod's
// files, as an install puts them into the game's folders.
const std::map<std::string, std::string> UNPACKED_RELEASE = {
    {"KOVA/", ""}, {"KOVA/Settings.ini", "unpacked settings"}, {"Mods/", ""}, {"Mods/KOVA Mod/", ""},
    {"Mods/KOVA Mod/scripts/", ""}, {"Mods/KOVA Mod/scripts/Client.py", "unpacked script"},
    {"Game/", ""}, {"Game/Bin/", ""}, {"Game/Bin/d3d11.dll", "unpacked library"}};

// The process works in a folder until the object goes.
class WorkingFolder
{
public:
    // Saves the current folder before switching to the new one. The destructor switches back, and
    // copying is deleted so that only one object restores it.
    explicit WorkingFolder(const fs::path& folder) : previous(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path previous;
};

struct PartialFolderCase
{
    const char* name;
    // True runs uninstall and false runs install.
    bool uninstall;
    // The folder given in place of the tree's; the other one is the tree's.
    bool installDir;
    // The folder given in place of the tree's folder: "" or ".".
    const char* given;
    // The exact refusal text that the error or the exception must carry.
    std::string refusal;
};

// The common ending of every refusal text.
const std::string FULL_PATH_ONLY = ": the mod's files are only changed in a folder named by its full path";

// The empty and relative folders for uninstall and install, each in the installation or the
// documents position.
const PartialFolderCase PARTIAL_FOLDER_CASES[] = {
    {"UninstallEmptyDocsDir", true, false, "", "The Sims 4 documents directory is empty" + FULL_PATH_ONLY},
    {"UninstallEmptyInstallDir", true, true, "", "The Sims 4 installation directory is empty" + FULL_PATH_ONLY},
    {"UninstallRelativeDocsDir", true, false, ".",
     "The Sims 4 documents directory \".\" is not a full path" + FULL_PATH_ONLY},
    {"InstallEmptyDocsDir", false, false, "", "The Sims 4 documents directory is empty" + FULL_PATH_ONLY},
    {"InstallRelativeInstallDir", false, true, ".",
     "The Sims 4 installation directory \".\" is not a full path" + FULL_PATH_ONLY},
};

class PartialFolder : public Uninstall, public testing::WithParamInterface<PartialFolderCase>
{
};

// A folder that is empty or relative would lead into the folder the program was started
// in, where a player may well have unpacked the release: the install or uninstall ends
// before it changes anything, there or in the game's folders, and says why.
TEST_P(PartialFolder, ChangesNothingAndSaysWhy)
{
    const PartialFolderCase& c = GetParam();
    // A real install first, so that there are mod files to delete or replace.
    runInstall(0);
    ASSERT_EQ(logger.lines.back(), INSTALL_COMPLETE);
    logger.lines.clear();
    const fs::path unpacked = tree.root() / "unpacked";
    writeTree(unpacked, UNPACKED_RELEASE);
    const auto game = readTree(tree.installDir());
    const auto docs = readTree(tree.docsDir());
    // The installDir flag decides which of the two folders is given as c.given; the other stays
    // the tree's own folder.
    const std::string installDir = c.installDir ? c.given : tree.installDir().u8string();
    const std::string docsDir = c.installDir ? tree.docsDir().u8string() : c.given;
    // From here on the process works in unpacked, where an empty or relative folder would lead.
    const WorkingFolder working(unpacked);

    // Both modes must refuse in the same way.
    for (const unsigned int options : {0u, OPTION_SIMULATE}) {
        SCOPED_TRACE(options);
        if (c.uninstall) {
            uninstallLogger.lines.clear();
            try {
                // Logs only the opening line, then throws InstallError with the refusal.
                uninstall(installDir, docsDir, options, uninstallLogger);
                ADD_FAILURE() << "no exception";
            } catch (const InstallError& error) {
                EXPECT_EQ(error.what(), c.refusal);
            }
            EXPECT_EQ(uninstallLogger.lines, (Log{{"info", "Uninstalling KOVA..."}}));
        } else {
            logger.lines.clear();
            install(zip.u8string(), installDir, docsDir, options, logger);
            // The install reports the refusal as an error line, and its last line is still a
            // summary.
            const auto failed = std::find(logger.lines.begin(), logger.lines.end(),
                                          LogLine{"error", "Installer failed!: " + c.refusal});
            ASSERT_NE(failed, logger.lines.end()) << logger.lines.back();
            EXPECT_EQ(logger.lines.back().message.rfind("Further Information: ", 0), 0u) << logger.lines.back();
        }
        // The unpacked copy and the game's folders are unchanged in every mode.
        EXPECT_EQ(readTree(unpacked), UNPACKED_RELEASE);
        EXPECT_EQ(readTree(tree.installDir()), game);
        EXPECT_EQ(readTree(tree.docsDir()), docs);
    }
}

// Each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(Cases, PartialFolder, testing::ValuesIn(PARTIAL_FOLDER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}
