/*
 * Tests the KOVA zip validation functions against archives that test helpers build on disk inside
 * a temporary tree. It covers the file-name rule, the entries a release must hold at the archive
 * root, damaged files and files that are not archives, UTF-8 folder and entry names, and guessing
 * a release in the current folder. Each TEST_F gets a fresh fixture and writes its files under
 * base. The path-taking FS variants and the UTF-8 string variants are checked for the same
 * verdict. ZIPError is expected for unreadable archives and fs::filesystem_error for invalid
 * UTF-8.
 */
#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/ZIPValidation.h"
#include "TestTree.h"
#include "TestZip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kova::test::ZipEntry;

namespace {

class ZIPValidation : public ::testing::Test
{
protected:
    kova::test::TestTree tree;
    // This relies on tree being declared above base, so it is constructed first; if the two
    // declarations were swapped, base would read from an unconstructed TestTree.
    const fs::path base = tree.root();

    // Runs `check` with the current folder set to `folder`.
    template <typename Check>
    void inFolder(const fs::path& folder, Check check)
    {
        // The previous folder is saved and set back after check runs, so later code does not keep
        // working inside a folder the test made.
        const fs::path previous = fs::current_path();
        fs::current_path(folder);
        check();
        fs::current_path(previous);
    }
};

TEST_F(ZIPValidation, NameRule)
{
    struct Case
    {
        const char* name;
        bool valid;
    };
    // Only an exact upper-case KOVA prefix with a lower-case .zip ending passes. For example,
    // "KOVA-1.0.ZIP" fails on the ending's case, and "KOVA.zip.bak" fails because the name must
    // end in .zip.
    const Case cases[] = {
        {"KOVA-1.0.zip", true}, {"kova-1.0.zip", false}, {"KOVA-1.0.ZIP", false},
        {"KOV.zip", false},     {"KOV", false},          {"KOVA", false},
        {"KOVA.zip.bak", false}, {"KOVA.zip", true},
    };
    // One non-archive file is copied under every case name, so the contents cannot explain a false
    // verdict; only the name can.
    kova::test::writeFile(base / "garbage", "no archive");
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case: names that differ in case only are one file on Windows.
        const fs::path folder = base / std::to_string(++number);
        const fs::path release = folder / "release" / c.name;
        const fs::path garbage = folder / "garbage-named" / c.name;
        fs::create_directories(release.parent_path());
        fs::create_directories(garbage.parent_path());
        kova::test::writeReleaseZip(release);
        fs::copy_file(base / "garbage", garbage);

        // A real release under each name checks the name rule through both entry points.
        EXPECT_EQ(isValidKOVAZipFS(release), c.valid);
        EXPECT_EQ(isValidKOVAZip(release.u8string()), c.valid);
        // A name that fails the rule is never opened; a valid one is, and raises.
        if (c.valid)
            EXPECT_THROW(isValidKOVAZip(garbage.u8string()), ZIPError);
        else
            EXPECT_FALSE(isValidKOVAZip(garbage.u8string()));
    }
}

TEST_F(ZIPValidation, RequiredEntries)
{
    // This returns a copy of the release entries with every entry of exactly that name removed,
    // using the erase-remove idiom.
    auto without = [](const std::string& name) {
        std::vector<ZipEntry> entries = kova::test::releaseEntries();
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const ZipEntry& e) { return e.name == name; }),
                      entries.end());
        return entries;
    };
    // The whole release is moved under a "KOVA-1.0/" folder entry. It is expected to fail because
    // the required entries must sit at the archive root, not one level down.
    auto belowTopFolder = [] {
        std::vector<ZipEntry> entries = {{"KOVA-1.0/", "", true}};
        for (ZipEntry entry : kova::test::releaseEntries()) {
            entry.name = "KOVA-1.0/" + entry.name;
            entries.push_back(entry);
        }
        return entries;
    };
    // Extra files before and after the release entries must not matter; only the presence of the
    // required entries counts.
    auto withExtras = [] {
        std::vector<ZipEntry> entries = {{"README.txt", "read me"}, {"extra/", "", true}};
        for (const ZipEntry& entry : kova::test::releaseEntries())
            entries.push_back(entry);
        entries.push_back({"extra/notes.txt", ""});
        return entries;
    };
    struct Case
    {
        const char* name;
        std::vector<ZipEntry> entries;
        bool valid;
    };
    const Case cases[] = {
        {"with folder entries", kova::test::releaseEntries(true), true},
        {"without folder entries", kova::test::releaseEntries(false), true},
        {"with extra files", withExtras(), true},
        {"below a top folder", belowTopFolder(), false},
        {"without Log.py", without("KOVA Mod/scripts/Log.py"), false},
        {"without d3d11.dll", without("d3d11.dll"), false},
        {"empty", {}, false},
    };
    // The same valid name is reused for every case, so only the entries decide the verdict.
    const fs::path zip = base / "KOVA-1.0.zip";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kova::test::writeZip(zip, c.entries);
        EXPECT_EQ(isValidKOVAZipFS(zip), c.valid);
    }
}

TEST_F(ZIPValidation, DamagedArchives)
{
    const fs::path zip = base / "KOVA-1.0.zip";
    std::vector<ZipEntry> entries = kova::test::releaseEntries();
    // 100000 random bytes barely compress, so most of the archive is this second entry, and
    // halving the file cuts inside it and loses every later entry and the central directory.
    entries.insert(entries.begin() + 1, {"padding.bin", kova::test::randomBytes(100000)});
    kova::test::writeZip(zip, entries);
    // The untruncated archive must pass first, so the later false comes from the truncation alone.
    ASSERT_TRUE(isValidKOVAZipFS(zip));

    // Headers that break off after the first entries: the rest counts as missing.
    fs::resize_file(zip, fs::file_size(zip) / 2);
    EXPECT_FALSE(isValidKOVAZipFS(zip));

    // Not an archive at all, under a valid name.
    kova::test::writeFile(zip, "PK but nothing more");
    // A file with a valid name that is not an archive raises ZIPError rather than returning false.
    EXPECT_THROW(isValidKOVAZipFS(zip), ZIPError);
    // A missing file also passes the name rule, so it is opened and raises ZIPError.
    EXPECT_THROW(isValidKOVAZip((base / "KOVA-missing.zip").u8string()), ZIPError);
}

TEST_F(ZIPValidation, Utf8Names)
{
    const fs::path folder = base / fs::u8path("Téléchargements");
    fs::create_directories(folder);
    kova::test::writeReleaseZip(folder / "KOVA-1.0.zip");
    EXPECT_TRUE(isValidKOVAZip((folder / "KOVA-1.0.zip").u8string()));
    EXPECT_TRUE(isValidKOVAZipFS(folder / "KOVA-1.0.zip"));
    // The byte 0xff is not valid UTF-8, so the string variant must raise fs::filesystem_error, not
    // ZIPError.
    EXPECT_THROW(isValidKOVAZip(base.u8string() + "/\xff/KOVA-1.0.zip"), fs::filesystem_error);

    std::vector<ZipEntry> entries = kova::test::releaseEntries();
    // Every required entry is still present, yet one entry name with invalid UTF-8 makes the FS
    // variant raise fs::filesystem_error.
    entries.push_back({"bad\xff.txt", ""});
    kova::test::writeZip(base / "KOVA-2.0.zip", entries);
    EXPECT_THROW(isValidKOVAZipFS(base / "KOVA-2.0.zip"), fs::filesystem_error);
}

TEST_F(ZIPValidation, GuessInCurrentFolder)
{
    const fs::path folder = base / "downloads";
    fs::create_directories(folder);
    kova::test::writeFile(folder / "notes.txt", "not a release");
    // This archive has a valid name but lacks the required entries, so with notes.txt beside it
    // there is no candidate and the guess is an empty string.
    kova::test::writeZip(folder / "KOVA-0.9.zip", {{"d3d11.dll", "incomplete"}});
    inFolder(folder, [] { EXPECT_EQ(guessKOVAZipPath(), ""); });

    // A full release becomes the one valid candidate, and both variants return its full path.
    kova::test::writeReleaseZip(folder / "KOVA-1.0.zip");
    inFolder(folder, [&] {
        EXPECT_EQ(guessKOVAZipPathFS(), folder / "KOVA-1.0.zip");
        EXPECT_EQ(guessKOVAZipPath(), (folder / "KOVA-1.0.zip").u8string());
    });
}

TEST_F(ZIPValidation, GuessRaisesForAFolderWithAReleaseName)
{
    const fs::path folder = base / "downloads";
    fs::create_directories(folder / "KOVA-stuff.zip");
    // A folder carrying a release-like name raises ZIPError instead of being skipped.
    inFolder(folder, [] { EXPECT_THROW(guessKOVAZipPathFS(), ZIPError); });
}

}
