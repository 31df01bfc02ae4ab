#include "KOVAInstall/Directories.h"
#include "KOVAInstall/InstallLogger.h"
#include "ScratchTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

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

void touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file).put('x');
}

class Directories : public ScratchTree
{
protected:
    // The folder of drive `letter` as the library sees it under WINEPREFIX.
    fs::path drive(char letter) const
    {
        return wine / "dosdevices" / (std::string(1, letter) + ":/");
    }

    fs::path plantInstallation(char letter, const char* postfix) const
    {
        const fs::path folder = drive(letter) / postfix;
        touch(folder / "Game/Bin/TS4_x64.exe");
        return folder;
    }
};

TEST_F(Directories, InstallationGuess)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<char, int>> installations; // drive letter, postfix index
        int expectedIndex;                                // into installations, -1 for an error
        const char* expectedError;
    };
    const Case cases[] = {
        {"one on E's third folder", {{'e', 2}}, 0, nullptr},
        {"C's first and D's third", {{'c', 0}, {'d', 2}}, -1, SEVERAL_FOUND},
        {"none", {}, -1, NONE_FOUND},
        {"only on drive H", {{'h', 0}}, -1, NONE_FOUND},
        {"one on G's fourth folder", {{'g', 3}}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wine = base / c.name;
        setenv("WINEPREFIX", wine.c_str(), 1);
        fs::create_directories(drive('c') / POSTFIXES[1] / "Game/Bin"); // no executable

        std::vector<fs::path> planted;
        for (const auto& [letter, postfix] : c.installations)
            planted.push_back(plantInstallation(letter, POSTFIXES[postfix]));

        if (c.expectedError) {
            try {
                guessTS4InstallDirFS();
                ADD_FAILURE() << "no InstallError";
            } catch (const InstallError& error) {
                EXPECT_STREQ(error.what(), c.expectedError);
            }
            EXPECT_THROW(guessTS4InstallDir(), InstallError);
        } else {
            const fs::path expected = planted[c.expectedIndex];
            EXPECT_EQ(guessTS4InstallDirFS(), expected);
            EXPECT_EQ(guessTS4InstallDir(), expected.string());
            EXPECT_EQ(expected.string().back(), '/');
        }
    }
}

TEST_F(Directories, InstallationGuessReadsDrivesAtEveryCall)
{
    const fs::path onH = plantInstallation('h', POSTFIXES[0]);
    EXPECT_THROW(guessTS4InstallDirFS(), InstallError);
    EXPECT_TRUE(isValidTS4InstallDirFS(onH));

    const std::string saved = DRIVES;
    std::snprintf(DRIVES, sizeof DRIVES, "%s", "H");
    const fs::path found = guessTS4InstallDirFS();
    std::snprintf(DRIVES, sizeof DRIVES, "%s", saved.c_str());
    EXPECT_EQ(found, onH);
}

TEST_F(Directories, InstallationValidation)
{
    const fs::path game = base / "The Sims 4";
    EXPECT_FALSE(isValidTS4InstallDirFS(game));
    fs::create_directories(game / "Game/Bin/TS4_x64.exe"); // a folder of that name counts
    EXPECT_TRUE(isValidTS4InstallDirFS(game));
    EXPECT_TRUE(isValidTS4InstallDirFS(game.string() + "/"));
    EXPECT_TRUE(isValidTS4InstallDir(game.string()));
    EXPECT_FALSE(isValidTS4InstallDir(base.string()));

    // An empty folder is the current folder.
    const fs::path previous = fs::current_path();
    fs::current_path(game);
    EXPECT_TRUE(isValidTS4InstallDir(""));
    fs::current_path(previous);

    EXPECT_THROW(isValidTS4InstallDir("\xff"), fs::filesystem_error);
}

TEST_F(Directories, DocumentsGuessAndValidation)
{
    const fs::path docs = home / "Documents/Electronic Arts/The Sims 4";
    fs::create_directories(docs);
    EXPECT_EQ(getUserDocumentsPath(), home / "Documents");
    EXPECT_EQ(&getUserDocumentsPath(), &getUserDocumentsPath());
    EXPECT_EQ(getDocumentsDir(), (home / "Documents").string());
    EXPECT_TRUE(guessTS4DocsDirFS().empty());
    EXPECT_EQ(guessTS4DocsDir(), "");

    touch(docs / "Mods"); // a plain file named Mods counts
    EXPECT_EQ(guessTS4DocsDirFS(), docs);
    EXPECT_EQ(guessTS4DocsDir(), docs.string());
    EXPECT_TRUE(isValidTS4DocsDir(docs.string()));
    EXPECT_FALSE(isValidTS4DocsDirFS(home));
    EXPECT_THROW(isValidTS4DocsDir("\xff"), fs::filesystem_error);
}

TEST_F(Directories, DocumentsFolderFailureIsNotCached)
{
    unsetenv("HOME");
    try {
        guessTS4DocsDir();
        ADD_FAILURE() << "no InstallError";
    } catch (const InstallError& error) {
        EXPECT_STREQ(error.what(), "Unable to determine current user's documents directory");
    }
    EXPECT_EQ(getDocumentsDir(), "");

    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(getUserDocumentsPath(), home / "Documents");
    // Once filled, the folder no longer follows the environment.
    setenv("HOME", base.c_str(), 1);
    EXPECT_EQ(getUserDocumentsPath(), home / "Documents");
}

TEST_F(Directories, TempDirIsCachedOnceFound)
{
    const std::string& first = getTempDir();
    EXPECT_EQ(first, tmp.string() + "/");
    setenv("TMPDIR", base.c_str(), 1);
    EXPECT_EQ(&getTempDir(), &first);
    EXPECT_EQ(getTempDir(), tmp.string() + "/");
}

TEST_F(Directories, TempDirDefaultsToTmp)
{
    unsetenv("TMPDIR");
    EXPECT_EQ(getTempDir(), "/tmp/");
}

TEST_F(Directories, TempDirTooLongIsAFailureAndAskedAgain)
{
    for (std::size_t length : {1023u, 1024u, 4000u}) {
        SCOPED_TRACE(length);
        const std::string tooLong = "/" + std::string(length - 1, 'a'); // plus the separator
        setenv("TMPDIR", tooLong.c_str(), 1);
        EXPECT_EQ(getTempDir(), "");
    }
    const std::string fits = "/" + std::string(1021, 'b'); // 1023 with the separator
    setenv("TMPDIR", fits.c_str(), 1);
    EXPECT_EQ(getTempDir(), fits + "/");
}

TEST_F(Directories, TempDirNotUtf8RaisesAndIsAskedAgain)
{
    setenv("TMPDIR", "/tmp/\xff", 1);
    EXPECT_THROW(getTempDir(), fs::filesystem_error);
    setenv("TMPDIR", tmp.c_str(), 1);
    EXPECT_EQ(getTempDir(), tmp.string() + "/");
}

}
