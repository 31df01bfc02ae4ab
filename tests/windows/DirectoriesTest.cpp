/*
 * Tests the Windows directory helpers. The install and documents checks must accept backslash,
 * slash and trailing-separator forms of UTF-8 paths, and must throw filesystem_error on text they
 * cannot convert. getTempDir must return TMP plus a trailing backslash from one cached string. The
 * non-ASCII test changes TMP and must call forgetCachedFolders both after the change and after
 * restoring TMP, or later tests would see the wrong folder.
 */
#include "KOVAInstall/Directories.h"

#include "TestTree.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace kova::test;

namespace {

TEST(Directories, ValidationTakesBackslashesSlashesAndUtf8)
{
    TempFolder temp;
    // UTF-8 text at the boundary reaches the UTF-16 file system unchanged.
    const std::string game = temp.text() + "\\G\xC3\xA4mes\\The Sims 4";
    const std::string docs = temp.text() + "\\Dokum\xC3\xA9nte\\Electronic Arts\\The Sims 4";
    // Both checks fail before any file exists, so the true results below come only from what is
    // written next.
    EXPECT_FALSE(isValidTS4InstallDir(game));
    EXPECT_FALSE(isValidTS4DocsDir(docs));

    // The executable under Game\Bin makes the install check pass, and the Mods folder makes the
    // documents check pass.
    writeFile(fs::u8path(game + "\\Game\\Bin\\TS4_x64.exe"), "game");
    fs::create_directories(fs::u8path(docs + "\\Mods"));
    for (const std::string& form : {game, game + "\\", temp.text() + "/G\xC3\xA4mes/The Sims 4/"}) {
        SCOPED_TRACE(form);
        EXPECT_TRUE(isValidTS4InstallDir(form));
        EXPECT_TRUE(isValidTS4InstallDirFS(fs::u8path(form)));
    }
    EXPECT_TRUE(isValidTS4DocsDir(docs));
    EXPECT_TRUE(isValidTS4DocsDir(docs + "\\"));
    // The temp folder itself has no Game\Bin\TS4_x64.exe, so it fails.
    EXPECT_FALSE(isValidTS4InstallDir(temp.text()));

    // Bytes the helpers cannot convert make them throw rather than return false.
    EXPECT_THROW(isValidTS4InstallDir("C:\\\xff"), fs::filesystem_error);
    EXPECT_THROW(isValidTS4DocsDir("\xff"), fs::filesystem_error);
}

TEST(Directories, TempDirIsTheSystemsWithItsBackslash)
{
    const std::string& first = getTempDir();
    EXPECT_EQ(first, environment("TMP") + "\\");
    EXPECT_EQ(first.back(), '\\');
    EXPECT_TRUE(fs::is_directory(fs::u8path(first)));
    // A second call returns the same object, which shows the result is cached rather than rebuilt.
    EXPECT_EQ(&getTempDir(), &first);
}

TEST(Directories, TempDirWithNonAsciiNameIsUtf8)
{
    TempFolder temp;
    const fs::path unusual = temp.path() / L"T\u00EBmp";
    fs::create_directories(unusual);
    const std::string usual = environment("TMP");

    SetEnvironmentVariableW(L"TMP", unusual.c_str());
    forgetCachedFolders();
    const std::string found = getTempDir();
    SetEnvironmentVariableW(L"TMP", fs::u8path(usual).c_str());
    forgetCachedFolders();
    EXPECT_EQ(found, unusual.u8string() + "\\");
    EXPECT_TRUE(fs::is_directory(fs::u8path(found)));
}

}
