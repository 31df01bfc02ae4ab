/*
 * Tests for the installer's library checks: the requisite-library search, single test loads, and
 * detecting and moving aside a ReShade-like wrapper installed as d3d11.dll. Each test builds a
 * TestTree holding install, system and game binary folders, runs one library call with a
 * RecordingLogger, then compares the whole recorded log with one built from the LibraryLogLines
 * helpers. Because logs are compared whole, the order of the checks and the exact wording of every
 * message both matter.
 */
#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/Libraries.h"

#include "LibraryLogLines.h"
#include "RecordingLogger.h"
#include "TestTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace kova::test;

namespace {

// The lines of one library found in the system folder and loaded.
void expectSystemPass(Log& lines, const fs::path& systemDir, const std::string& name)
{
    // The default error code of 0 adds the "found" line followed by a successful load.
    expectRequisiteFound(lines, name, Found::InSystem, systemDir / name);
}

TEST(RequisiteLibraries, AllFoundInTheSystemFolder)
{
    TestTree tree;
    RecordingLogger logger;
    // In an untouched TestTree, the test expects every requisite library to resolve to the system
    // folder.
    EXPECT_TRUE(areRequisiteLibrariesInstalled(tree.installDir(), logger));

    Log expected;
    for (const std::string& name : requisiteLibraryNames())
        expectSystemPass(expected, tree.systemDir(), name);
    EXPECT_EQ(logger.lines, expected);
}

TEST(RequisiteLibraries, LocalCopyWinsOverTheSystemOne)
{
    TestTree tree;
    // Only the local copy loads, so success shows it was the one tested.
    fs::copy_file(fixtures::notALibrary(), tree.systemDir() / "user32.dll",
                  fs::copy_options::overwrite_existing);
    // The local copy sits in the game's binary folder, which is searched before the system folder.
    const fs::path local = tree.gameBinDir() / "user32.dll";
    fs::copy_file(fixtures::plainLibrary(), local);

    RecordingLogger logger;
    EXPECT_TRUE(areRequisiteLibrariesInstalled(tree.installDir(), logger));

    Log expected;
    for (const std::string& name : requisiteLibraryNames()) {
        if (name != "user32.dll") {
            expectSystemPass(expected, tree.systemDir(), name);
            continue;
        }
        expectRequisiteFound(expected, name, Found::Locally, local);
    }
    EXPECT_EQ(logger.lines, expected);
}

TEST(RequisiteLibraries, LocalCopyThatFailsToLoadFailsTheCheck)
{
    TestTree tree;
    // No system copy is broken, so the failure can only come from the local copy.
    const fs::path local = tree.gameBinDir() / "kernel32.dll";
    fs::copy_file(fixtures::notALibrary(), local);

    RecordingLogger logger;
    EXPECT_FALSE(areRequisiteLibrariesInstalled(tree.installDir(), logger));

    Log expected;
    // The log stops right after kernel32.dll, so the check returns at its first failed load, and
    // only dbghelp.dll is checked before it.
    expectSystemPass(expected, tree.systemDir(), "dbghelp.dll");
    // 193 is the same code the NotALibrary load case expects.
    expectRequisiteFound(expected, "kernel32.dll", Found::Locally, local, 193);
    // The message is compared character for character, spelling included.
    expected.push_back({"error", "Requsite library found, but loading it failed"});
    EXPECT_EQ(logger.lines, expected);
}

TEST(RequisiteLibraries, MissingEverywhere)
{
    TestTree tree;
    fs::remove(tree.systemDir() / "D3DCompiler_47.dll");

    RecordingLogger logger;
    EXPECT_FALSE(areRequisiteLibrariesInstalled(tree.installDir(), logger));

    Log expected;
    // Eleven names pass before D3DCompiler_47.dll, so it is the twelfth entry, and the check stops
    // at the first missing library.
    for (std::size_t i = 0; i < 11; ++i)
        expectSystemPass(expected, tree.systemDir(), requisiteLibraryNames()[i]);
    expectRequisiteMissing(expected, "D3DCompiler_47.dll");
    EXPECT_EQ(logger.lines, expected);
}

TEST(RequisiteLibraries, SystemFolderUnknown)
{
    TestTree tree;
    // Without a Wine prefix or a home folder there is no system folder; one too long
    // for the buffer counts as unknown too.
    const std::string tooLong = (tree.root() / std::string(260, 'w')).string();
    // The null case removes both variables, and the long case sets a WINEPREFIX whose path exceeds
    // 260 characters; each must log only the single error.
    for (const char* prefix : {static_cast<const char*>(nullptr), tooLong.c_str()}) {
        if (prefix) {
            setenv("WINEPREFIX", prefix, 1);
        } else {
            unsetenv("WINEPREFIX");
            unsetenv("HOME");
        }
        RecordingLogger logger;
        EXPECT_FALSE(areRequisiteLibrariesInstalled(tree.installDir(), logger));
        EXPECT_EQ(logger.lines, (Log{{"error", "Unable to determine Windows' system directory"}}));
    }
}

struct LoadCase
{
    const char* name;
    fs::path (*library)();
    // testLibraryLoad is expected to return true exactly when this is 0.
    std::uint32_t errorCode;  // 0: loads
};

fs::path missingLibrary()
{
    // The parent folder does not exist, so the load fails because the file is missing (code 126).
    return fs::temp_directory_path() / "no such folder" / "d3d11.dll";
}

class TestLibraryLoad : public testing::TestWithParam<LoadCase>
{
};

TEST_P(TestLibraryLoad, LogsTheAttemptAndItsOutcome)
{
    const LoadCase& c = GetParam();
    const fs::path library = c.library();
    RecordingLogger logger;
    EXPECT_EQ(testLibraryLoad(logger, library), c.errorCode == 0);

    Log expected;
    expectLoadTest(expected, library, c.errorCode);
    EXPECT_EQ(logger.lines, expected);
}

// The lambda names each instance after its case's name field, for example
// Cases/TestLibraryLoad.NotALibrary/2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestLibraryLoad,
    testing::Values(LoadCase{"Library", fixtures::plainLibrary, 0},
                    LoadCase{"NotALibrary", fixtures::notALibrary, 193},
                    LoadCase{"MissingFile", missingLibrary, 126}),
    [](const auto& info) { return std::string(info.param.name); });

struct WrapperCase
{
    const char* name;
    fs::path (*library)();    // null: no d3d11.dll in the folder
    int wrapper;              // index into RESHADE_LIKE_LIBRARIES, -1 for none
};

class ReshadeLike : public testing::TestWithParam<WrapperCase>
{
};

TEST_P(ReshadeLike, DetectsAndMovesAsideByExport)
{
    const WrapperCase& c = GetParam();
    TestTree tree;
    const fs::path folder = tree.gameBinDir();
    const fs::path library = folder / "d3d11.dll";
    // With a null library, d3d11.dll is never created, which tests detection on an empty folder.
    if (c.library)
        fs::copy_file(c.library(), library);

    const char* detected = isReShadeLikeInstalledFS(folder);
    if (c.wrapper < 0) {
        EXPECT_EQ(detected, nullptr);
    } else {
        // The table's own text, not a copy.
        EXPECT_EQ(detected, RESHADE_LIKE_LIBRARIES[c.wrapper].name);
    }

    // A library moved aside by an earlier install is replaced.
    const fs::path earlier = folder / "GShade64.dll";
    // The file is created for every case, so the no-wrapper cases also show that an unrelated file
    // is left untouched.
    writeFile(earlier, "earlier");
    const auto before = readTree(folder);

    RecordingLogger logger;
    // Passing 0 as options performs the move for real, unlike OPTION_SIMULATE.
    enableReshadeLikeCompatiblity(folder, 0, logger);

    // Without a detected wrapper, nothing is logged and the folder must stay byte-for-byte the
    // same.
    if (c.wrapper < 0) {
        EXPECT_TRUE(logger.lines.empty());
        EXPECT_EQ(readTree(folder), before);
        return;
    }
    const std::string name = RESHADE_LIKE_LIBRARIES[c.wrapper].name;
    const fs::path aside = folder / (name + "64.dll");
    Log expected = {{"info", name + " detected. Moving and renaming DLL for KOVA compatibility..."},
                    {"info", "Moving " + quoted(library) + " to " + quoted(aside)}};
    // Only the GShade case targets GShade64.dll, so only it expects the extra warning about
    // replacing the earlier file.
    if (aside == earlier)
        expected.push_back({"warn", "Replacing file " + quoted(aside) + "..."});
    EXPECT_EQ(logger.lines, expected);
    EXPECT_FALSE(fs::exists(library));
    // The moved file must keep the fixture's content and replace the "earlier" text.
    EXPECT_EQ(readFile(aside), readFile(c.library()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReshadeLike,
    testing::Values(WrapperCase{"NoLibrary", nullptr, -1},
                    WrapperCase{"NeitherExport", fixtures::plainLibrary, -1},
                    WrapperCase{"NotALibrary", fixtures::notALibrary, -1},
                    WrapperCase{"ReShade", fixtures::reshadeLibrary, 0},
                    WrapperCase{"GShade", fixtures::gshadeLibrary, 1},
                    WrapperCase{"BothCountAsReShade", fixtures::reshadeGShadeLibrary, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReshadeLike, SimulatedMoveLeavesTheWrapperInPlace)
{
    TestTree tree;
    const fs::path folder = tree.gameBinDir();
    fs::copy_file(fixtures::gshadeLibrary(), folder / "d3d11.dll");
    const auto before = readTree(folder);

    RecordingLogger logger;
    // Simulation still logs the detection and the intended move, but replaces the folder creation
    // and rename with debug lines.
    enableReshadeLikeCompatiblity(folder, OPTION_SIMULATE, logger);

    EXPECT_EQ(logger.lines,
              (Log{{"info", "GShade detected. Moving and renaming DLL for KOVA compatibility..."},
                   {"info", "Moving " + quoted(folder / "d3d11.dll") + " to " + quoted(folder / "GShade64.dll")},
                   {"debug", "Simulate: std::filesystem::create_directories"},
                   {"debug", "Simulate: std::filesystem::rename"}}));
    EXPECT_EQ(readTree(folder), before);
}

TEST(ReshadeLike, TableIsReadAtEveryCall)
{
    TestTree tree;
    fs::copy_file(fixtures::plainLibrary(), tree.gameBinDir() / "d3d11.dll");
    const ReshadeLikeLibrary saved = RESHADE_LIKE_LIBRARIES[1];
    // The plain fixture matches no built-in entry, so detecting it under this swapped entry shows
    // the table is read during the call, not cached earlier.
    RESHADE_LIKE_LIBRARIES[1] = {"Plain", "kovaFixtureId"};
    const char* detected = isReShadeLikeInstalledFS(tree.gameBinDir());
    // The entry is restored before the assertion so that later tests see the original table even
    // if this one fails.
    RESHADE_LIKE_LIBRARIES[1] = saved;
    EXPECT_STREQ(detected, "Plain");
}

}
