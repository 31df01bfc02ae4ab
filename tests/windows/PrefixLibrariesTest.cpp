/*
 * Tests the check of the requisite libraries against a game folder inside a temporary folder. Each
 * test compares the logger's recorded lines, in order, with lines built by the expect helpers.
 * Libraries come from the system directory unless a copy sits in Game\Bin, which is then used
 * instead. The check stops at the first library that fails.
 */
#include "KOVAInstall/Libraries.h"

#include "LibraryLogLines.h"
#include "RecordingLogger.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace kova::test;

namespace {

// Used both for the expected system paths and to move a library aside, so the logged paths must
// match its spelling.
const std::string SYSTEM_DIR = "C:\\windows\\system32";

// The lines of one library found in the system directory and loaded.
void expectSystemPass(Log& lines, const std::string& name)
{
    expectRequisiteFound(lines, name, Found::InSystem, fs::u8path(SYSTEM_DIR + "\\" + name));
}

// A game installation folder with an empty Game\Bin.
class Installation
{
public:
    // The member temp is built before this body runs, so text() already names an existing folder.
    Installation() { fs::create_directories(fs::u8path(binText())); }

    std::string text() const { return temp.text() + "\\The Sims 4"; }
    std::string binText() const { return text() + "\\Game\\Bin"; }

private:
    // Owns the whole tree and deletes it with the Installation.
    TempFolder temp;
};

TEST(RequisiteLibraries, AllTwelveLoadFromTheSystemDirectory)
{
    Installation game;
    RecordingLogger logger;
    EXPECT_TRUE(areRequisiteLibrariesInstalled(fs::u8path(game.text()), logger));

    Log expected;
    for (const std::string& name : requisiteLibraryNames())
        expectSystemPass(expected, name);
    EXPECT_EQ(logger.lines, expected);
}

TEST(RequisiteLibraries, LocalCopyIsChosenOverTheSystemOne)
{
    // Wine answers the load with its own user32; the next test shows that the local
    // file is the one loaded.
    Installation game;
    const std::string local = game.binText() + "\\user32.dll";
    fs::copy_file(fixtures::plainLibrary(), fs::u8path(local));

    RecordingLogger logger;
    EXPECT_TRUE(areRequisiteLibrariesInstalled(fs::u8path(game.text()), logger));

    Log expected;
    // The expected lines follow requisiteLibraryNames' order, with only user32.dll's entry
    // replaced by the local one.
    for (const std::string& name : requisiteLibraryNames()) {
        if (name != "user32.dll") {
            expectSystemPass(expected, name);
            continue;
        }
        expectRequisiteFound(expected, name, Found::Locally, fs::u8path(local));
    }
    EXPECT_EQ(logger.lines, expected);
}

TEST(RequisiteLibraries, LocalCopyThatIsNoLibraryFailsTheCheck)
{
    // The system's kernel32.dll would load: the failure shows the local one was loaded.
    Installation game;
    const std::string local = game.binText() + "\\kernel32.dll";
    fs::copy_file(fixtures::notALibrary(), fs::u8path(local));

    RecordingLogger logger;
    EXPECT_FALSE(areRequisiteLibrariesInstalled(fs::u8path(game.text()), logger));

    Log expected;
    // Only dbghelp.dll precedes kernel32.dll, and no lines follow the failure, so the check stops
    // there.
    expectSystemPass(expected, "dbghelp.dll");
    // 193 is the load error code that the helper expects in the log.
    expectRequisiteFound(expected, "kernel32.dll", Found::Locally, fs::u8path(local), 193);
    expected.push_back({"error", "Requsite library found, but loading it failed"});
    EXPECT_EQ(logger.lines, expected);
}

TEST(RequisiteLibraries, MissingFromTheSystemDirectory)
{
    Installation game;
    MovedAside missing(fs::u8path(SYSTEM_DIR + "\\D3DCompiler_47.dll"));

    RecordingLogger logger;
    EXPECT_FALSE(areRequisiteLibrariesInstalled(fs::u8path(game.text()), logger));

    Log expected;
    // D3DCompiler_47.dll is the twelfth and last name, so the first eleven all pass before it.
    for (std::size_t i = 0; i < 11; ++i)
        expectSystemPass(expected, requisiteLibraryNames()[i]);
    expectRequisiteMissing(expected, "D3DCompiler_47.dll");
    EXPECT_EQ(logger.lines, expected);
}

}
