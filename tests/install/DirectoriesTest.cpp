/*
 * Checks the installer's folder lookups: the Sims 4 install guess over drive letters and known
 * postfixes, the validity checks for install and docs folders, and the documents and temporary
 * folders read from HOME and TMPDIR. Each test works in its own TestTree and changes the
 * environment or DRIVES to steer the lookups. Several tests pin down caching: a found documents or
 * temp folder comes back as the same reference later, while a failure is worked out again on the
 * next call.
 */
#include "KOVAInstall/Directories.h"
#include "KOVAInstall/InstallLogger.h"
#include "TestTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using kova::test::TestTree;
using kova::test::writeFile;

namespace {

// Folders under a drive root where plant puts installations; the cases name them by index.
const char* const POSTFIXES[] = {
    "Program Files/EA Games/The Sims 4/",
    "Program Files (x86)/Steam/steamapps/common/The Sims 4/",
    "Games/The Sims 4/",
    "Program Files (x86)/Origin Games/The Sims 4/",
};

const char* const NONE_FOUND =
    "Unable to detect a valid Sims 4 installation. You will need to choose your Sims 4 "
    "installation directory manually.";
const char* const SEVERAL_FOUND =
    "Multiple Sims 4 installations directories detected. Unable to determine the correct one. "
    "You will need to explicitly select your Sims 4 installation directory.";

// A tree whose only installations are the planted ones.
class Drives
{
public:
    Drives() { fs::remove_all(tree.installDir()); }

    // Returns the planted folder; the postfixes end in a slash, so this path ends in one too.
    fs::path plant(char letter, const char* postfix) const
    {
        const fs::path folder = tree.driveRoot(letter) / postfix;
        writeFile(folder / "Game/Bin/TS4_x64.exe", "game");
        return folder;
    }

    TestTree tree;
};

TEST(Directories, InstallationGuess)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<char, int>> installations; // drive letter, postfix index
        const char* expectedError;                       // null: the one installation
    };
    // Drive H holds a valid installation yet gives NONE_FOUND, because H is not among the drives
    // searched by default.
    const Case cases[] = {
        {"one on E's third folder", {{'E', 2}}, nullptr},
        {"one on G's fourth folder", {{'G', 3}}, nullptr},
        {"C's first and D's third", {{'C', 0}, {'D', 2}}, SEVERAL_FOUND},
        {"none", {}, NONE_FOUND},
        {"only on drive H", {{'H', 0}}, NONE_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drives drives;
        // A game folder without the executable does not count.
        fs::create_directories(drives.tree.driveRoot('C') / POSTFIXES[1] / "Game/Bin");
        std::vector<fs::path> planted;
        for (const auto& [letter, postfix] : c.installations)
            planted.push_back(drives.plant(letter, POSTFIXES[postfix]));

        if (c.expectedError) {
            try {
                // Caught by hand to compare the exact message, which EXPECT_THROW cannot do.
                guessTS4InstallDirFS();
                ADD_FAILURE() << "no InstallError";
            } catch (const InstallError& error) {
                EXPECT_STREQ(error.what(), c.expectedError);
            }
            EXPECT_THROW(guessTS4InstallDir(), InstallError);
        } else {
            EXPECT_EQ(guessTS4InstallDirFS(), planted[0]);
            EXPECT_EQ(guessTS4InstallDir(), planted[0].string());
            EXPECT_EQ(planted[0].string().back(), '/');
        }
    }
}

TEST(Directories, InstallationGuessReadsDrivesAtEveryCall)
{
    Drives drives;
    const fs::path onH = drives.plant('H', POSTFIXES[0]);
    // The folder on H is valid but is not found while DRIVES leaves H out.
    EXPECT_THROW(guessTS4InstallDirFS(), InstallError);
    EXPECT_TRUE(isValidTS4InstallDirFS(onH));

    const std::string saved = DRIVES;
    // Setting DRIVES to H alone makes the next guess find it, so the drive list is read anew at
    // each call; the old list is put back for later tests.
    std::snprintf(DRIVES, sizeof DRIVES, "%s", "H");
    const fs::path found = guessTS4InstallDirFS();
    std::snprintf(DRIVES, sizeof DRIVES, "%s", saved.c_str());
    EXPECT_EQ(found, onH);
}

TEST(Directories, InstallationValidation)
{
    TestTree tree;
    const fs::path game = tree.root() / "The Sims 4";
    EXPECT_FALSE(isValidTS4InstallDirFS(game));
    fs::create_directories(game / "Game/Bin/TS4_x64.exe"); // a folder of that name counts
    EXPECT_TRUE(isValidTS4InstallDirFS(game));
    EXPECT_TRUE(isValidTS4InstallDirFS(game.string() + "/"));
    EXPECT_TRUE(isValidTS4InstallDir(game.string()));
    // The tree root has no Game/Bin/TS4_x64.exe directly below it.
    EXPECT_FALSE(isValidTS4InstallDir(tree.root().string()));

    // An empty folder is the current folder.
    const fs::path previous = fs::current_path();
    fs::current_path(game);
    EXPECT_TRUE(isValidTS4InstallDir(""));
    fs::current_path(previous);

    // A name that is not valid UTF-8 throws instead of giving false.
    EXPECT_THROW(isValidTS4InstallDir("\xff"), fs::filesystem_error);
}

TEST(Directories, DocumentsGuessAndValidation)
{
    TestTree tree;
    const fs::path documents = tree.home() / "Documents";
    fs::remove(tree.modsDir());
    EXPECT_EQ(getUserDocumentsPath(), documents);
    // Both calls return the same object, so the documents path is worked out once and kept.
    EXPECT_EQ(&getUserDocumentsPath(), &getUserDocumentsPath());
    EXPECT_EQ(getDocumentsDir(), documents.string());
    // With Mods removed, no docs folder is guessed, and the string form gives an empty string.
    EXPECT_TRUE(guessTS4DocsDirFS().empty());
    EXPECT_EQ(guessTS4DocsDir(), "");

    writeFile(tree.modsDir(), "a plain file named Mods counts");
    EXPECT_EQ(guessTS4DocsDirFS(), tree.docsDir());
    EXPECT_EQ(guessTS4DocsDir(), tree.docsDir().string());
    EXPECT_TRUE(isValidTS4DocsDir(tree.docsDir().string()));
    EXPECT_FALSE(isValidTS4DocsDirFS(documents));
    EXPECT_THROW(isValidTS4DocsDir("\xff"), fs::filesystem_error);
}

TEST(Directories, DocumentsFolderFailureIsNotCached)
{
    TestTree tree;
    // Without HOME the documents folder cannot be found: guessTS4DocsDir throws, while
    // getDocumentsDir gives an empty string.
    unsetenv("HOME");
    try {
        guessTS4DocsDir();
        ADD_FAILURE() << "no InstallError";
    } catch (const InstallError& error) {
        EXPECT_STREQ(error.what(), "Unable to determine current user's documents directory");
    }
    EXPECT_EQ(getDocumentsDir(), "");

    setenv("HOME", tree.home().c_str(), 1);
    // The earlier failure was not kept, so the restored HOME is read now.
    EXPECT_EQ(guessTS4DocsDirFS(), tree.docsDir());
    // Once filled, the folder no longer follows the environment.
    setenv("HOME", tree.root().c_str(), 1);
    EXPECT_EQ(getUserDocumentsPath(), tree.home() / "Documents");
}

TEST(Directories, TempDirIsCachedOnceFound)
{
    TestTree tree;
    const std::string& first = getTempDir();
    EXPECT_EQ(first, tree.tempDir().string() + "/");
    setenv("TMPDIR", tree.root().c_str(), 1);
    // The same reference comes back after TMPDIR changes, so the first result is kept.
    EXPECT_EQ(&getTempDir(), &first);
    EXPECT_EQ(getTempDir(), tree.tempDir().string() + "/");
}

TEST(Directories, TempDirDefaultsToTmp)
{
    TestTree tree;
    unsetenv("TMPDIR");
    EXPECT_EQ(getTempDir(), "/tmp/");
}

TEST(Directories, TempDirTooLongIsAFailureAndAskedAgain)
{
    TestTree tree;
    for (std::size_t length : {1023u, 1024u, 4000u}) {
        SCOPED_TRACE(length);
        // Example: length 1023 gives a 1023-character value, 1024 with the separator, and it is
        // rejected with an empty string, as are 1024 and 4000.
        const std::string tooLong = "/" + std::string(length - 1, 'a'); // plus the separator
        setenv("TMPDIR", tooLong.c_str(), 1);
        EXPECT_EQ(getTempDir(), "");
    }
    // 1022 characters plus the separator make 1023, which is accepted, so the limit lies between
    // 1023 and 1024.
    const std::string fits = "/" + std::string(1021, 'b'); // 1023 with the separator
    setenv("TMPDIR", fits.c_str(), 1);
    EXPECT_EQ(getTempDir(), fits + "/");
}

TEST(Directories, TempDirNotUtf8RaisesAndIsAskedAgain)
{
    TestTree tree;
    setenv("TMPDIR", "/tmp/\xff", 1);
    EXPECT_THROW(getTempDir(), fs::filesystem_error);
    // The throw was not cached, so the next call reads the new TMPDIR.
    setenv("TMPDIR", tree.tempDir().c_str(), 1);
    EXPECT_EQ(getTempDir(), tree.tempDir().string() + "/");
}

}
