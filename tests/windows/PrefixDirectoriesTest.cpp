/*
 * Tests the installer's guesses of the game's installation folder and documents folder against the
 * real drives and folders of the Wine prefix. Drives empties C: to H: of installations around each
 * case, and plant adds an executable that marks one. The installation tests compare both the text
 * and path forms of each guess, or the error text they throw. GameDocuments removes the game's
 * documents tree around the documents tests, and MovedAside hides the user's Documents folder for
 * a while.
 */
#include "KOVAInstall/Directories.h"
#include "KOVAInstall/InstallLogger.h"

#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace kova::test;

namespace {

// The folders below a drive root that the cases index by number. Each ends in a backslash, so
// plant can append Game\Bin and the expected texts keep that final backslash.
const char* const POSTFIXES[] = {
    "Program Files\\EA Games\\The Sims 4\\",
    "Program Files (x86)\\Steam\\steamapps\\common\\The Sims 4\\",
    "Games\\The Sims 4\\",
    "Program Files (x86)\\Origin Games\\The Sims 4\\",
};

// Compared word for word with InstallError::what().
const char* const NONE_FOUND =
    "Unable to detect a valid Sims 4 installation. You will need to choose your Sims 4 "
    "installation directory manually.";
const char* const SEVERAL_FOUND =
    "Multiple Sims 4 installations directories detected. Unable to determine the correct one. "
    "You will need to explicitly select your Sims 4 installation directory.";

// Drives C: to H: without installations while the object lives. D: to H: are folders
// of the test's own; on C:, only the folders the game's installers would create.
class Drives
{
public:
    Drives()
    {
        // The prefix check runs before clear, so nothing is removed before it.
        requireDisposablePrefix();
        clear();
    }
    // Clearing again keeps one case's plants out of the next case and out of later tests.
    ~Drives() { clear(); }

    // A copy would clear the drives a second time when it is destroyed.
    Drives(const Drives&) = delete;
    Drives& operator=(const Drives&) = delete;

    // Creates Game\Bin\TS4_x64.exe in the postfix's folder on the drive; returns the
    // folder's text.
    static std::string plant(char letter, const char* postfix)
    {
        // For example, plant('E', POSTFIXES[2]) writes below "E:\" followed by POSTFIXES[2] and
        // returns that text.
        const std::string folder = std::string(1, letter) + ":\\" + postfix;
        writeFile(fs::u8path(folder + "Game\\Bin\\TS4_x64.exe"), "game");
        return folder;
    }

private:
    static void clear()
    {
        // On C:, the prefix's own drive, only the top folders that the postfixes create are
        // removed.
        for (const char* folder : {"C:\\Program Files\\EA Games", "C:\\Program Files (x86)\\Steam",
                                   "C:\\Games", "C:\\Program Files (x86)\\Origin Games"})
            fs::remove_all(folder);
        for (const char* root : {"D:\\", "E:\\", "F:\\", "G:\\", "H:\\"}) {
            // The root of an empty drive cannot be listed: it has no "." or ".." entry.
            std::error_code empty;
            for (const fs::directory_entry& entry : fs::directory_iterator(root, empty))
                fs::remove_all(entry.path());
        }
    }
};

TEST(Directories, InstallationGuessOverDriveLetters)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<char, int>> installations; // drive letter, postfix index
        // Null exactly when expectedError is set.
        const char* expected;                            // the guess's text, or null
        const char* expectedError;
    };
    // "only on drive H" expects NONE_FOUND, because H is not among the letters searched by
    // default. The second test adds H through DRIVES.
    const Case cases[] = {
        {"one on C's first folder", {{'C', 0}}, "C:\\Program Files\\EA Games\\The Sims 4\\", nullptr},
        {"one on D's second folder", {{'D', 1}},
         "D:\\Program Files (x86)\\Steam\\steamapps\\common\\The Sims 4\\", nullptr},
        {"one on E's third folder", {{'E', 2}}, "E:\\Games\\The Sims 4\\", nullptr},
        {"one on G's fourth folder", {{'G', 3}},
         "G:\\Program Files (x86)\\Origin Games\\The Sims 4\\", nullptr},
        {"C's first and D's third", {{'C', 0}, {'D', 2}}, nullptr, SEVERAL_FOUND},
        {"none", {}, nullptr, NONE_FOUND},
        {"only on drive H", {{'H', 0}}, nullptr, NONE_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so each case starts with cleared drives, and the destructor
        // clears them again at the end of the iteration.
        Drives drives;
        // A game folder without the executable does not count.
        fs::create_directories(std::string("F:\\") + POSTFIXES[0] + "Game\\Bin");
        for (const auto& [letter, postfix] : c.installations)
            Drives::plant(letter, POSTFIXES[postfix]);

        if (c.expectedError) {
            try {
                // The path form is checked for the exact message, the text form below only for the
                // exception type.
                guessTS4InstallDirFS();
                // ADD_FAILURE rather than FAIL, so the remaining cases still run.
                ADD_FAILURE() << "no InstallError";
            } catch (const InstallError& error) {
                EXPECT_STREQ(error.what(), c.expectedError);
            }
            EXPECT_THROW(guessTS4InstallDir(), InstallError);
        } else {
            EXPECT_EQ(guessTS4InstallDir(), c.expected);
            EXPECT_EQ(guessTS4InstallDirFS(), fs::path(c.expected));
        }
    }
}

TEST(Directories, InstallationGuessReadsDrivesAtEveryCall)
{
    Drives drives;
    const std::string onH = Drives::plant('H', POSTFIXES[0]);
    // With the default DRIVES, H is not searched, even though isValidTS4InstallDir accepts the
    // planted folder.
    EXPECT_THROW(guessTS4InstallDirFS(), InstallError);
    EXPECT_TRUE(isValidTS4InstallDir(onH));

    // DRIVES is a char array, and sizeof bounds the writes into it.
    const std::string saved = DRIVES;
    std::snprintf(DRIVES, sizeof DRIVES, "%s", "H");
    const std::string found = guessTS4InstallDir();
    // The original letters are restored before the check, so later tests search the default
    // drives.
    std::snprintf(DRIVES, sizeof DRIVES, "%s", saved.c_str());
    EXPECT_EQ(found, "H:\\Program Files\\EA Games\\The Sims 4\\");
}

// The user's documents folder, as Wine lays out its prefix.
std::string documentsText()
{
    return environment("USERPROFILE") + "\\Documents";
}

// The game's documents folder below Documents, removed again at the end.
class GameDocuments
{
public:
    GameDocuments()
    {
        requireDisposablePrefix();
        // Removing top() rather than text() clears the whole tree above the game folder.
        fs::remove_all(top());
    }
    ~GameDocuments()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(top(), ignored);
    }

    GameDocuments(const GameDocuments&) = delete;
    GameDocuments& operator=(const GameDocuments&) = delete;

    static std::string text() { return documentsText() + "\\Electronic Arts\\The Sims 4"; }

private:
    static fs::path top() { return fs::u8path(documentsText() + "\\Electronic Arts"); }
};

TEST(Directories, DocumentsGuessBelowTheUsersDocuments)
{
    GameDocuments game;
    EXPECT_EQ(getUserDocumentsPath(), fs::u8path(documentsText()));
    EXPECT_EQ(getUserDocumentsPath().u8string(), documentsText());
    EXPECT_EQ(getDocumentsDir(), documentsText());
    EXPECT_EQ(guessTS4DocsDir(), "");

    fs::create_directories(fs::u8path(GameDocuments::text()));
    // The game's folder alone is not enough: the guess stays empty until it has a Mods subfolder.
    EXPECT_EQ(guessTS4DocsDir(), "");
    fs::create_directories(fs::u8path(GameDocuments::text() + "\\Mods"));
    EXPECT_EQ(guessTS4DocsDir(), GameDocuments::text());
    EXPECT_EQ(guessTS4DocsDirFS(), fs::u8path(GameDocuments::text()));
}

TEST(Directories, DocumentsFolderThatCannotBeDeterminedIsAskedAgain)
{
    GameDocuments game;
    fs::create_directories(fs::u8path(GameDocuments::text() + "\\Mods"));
    {
        // SHGetFolderPathW fails for a documents folder that does not exist.
        MovedAside away(fs::u8path(documentsText()));
        try {
            const fs::path answered = getUserDocumentsPath();
            GTEST_SKIP() << "the system still answered " << answered.u8string()
                         << " with the documents folder moved away";
        } catch (const InstallError& error) {
            EXPECT_STREQ(error.what(), "Unable to determine current user's documents directory");
        }
        EXPECT_THROW(guessTS4DocsDir(), InstallError);
        // getDocumentsDir reports the failure as an empty text, while guessTS4DocsDir throws.
        EXPECT_EQ(getDocumentsDir(), "");
    }
    // Once the folder is back, the same calls answer again, so the earlier failure was not
    // remembered.
    EXPECT_EQ(guessTS4DocsDir(), GameDocuments::text());
    EXPECT_EQ(getDocumentsDir(), documentsText());
}

}
