#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/ZIPArchive.h"
#include "RecordingLogger.h"
#include "TestTree.h"
#include "TestZip.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kova::test::Log;
using kova::test::randomBytes;
using kova::test::readFile;
using kova::test::readTree;
using kova::test::RecordingLogger;
using kova::test::writeFile;
using kova::test::ZipEntry;
using Tree = std::map<std::string, std::string>;

namespace {

const std::string SEP(1, static_cast<char>(fs::path::preferred_separator));

class ZIPArchiveTest : public ::testing::Test
{
protected:
    kova::test::TestTree tree;
    const fs::path zip = tree.root() / "test.zip";
    const fs::path root = tree.tempDir() / "root";
    const fs::path outside = tree.root() / "outside";

    void SetUp() override { fs::create_directories(outside); }
};

TEST_F(ZIPArchiveTest, ExtractsFoldersAndFilesWithLogLines)
{
    kova::test::writeReleaseZip(zip);
    RecordingLogger logger;
    ZIPArchive(zip, &logger).extractAll(root);

    const std::string r = root.string() + SEP;
    const std::string mod = "KOVA Mod" + SEP + "scripts" + SEP;
    auto fileLine = [&](const std::string& name) {
        return kova::test::LogLine{"info", "Entry \"" + name + "\" written to \"" + r + name + "\""};
    };
    auto folderLine = [&](const std::string& name) {
        return kova::test::LogLine{"info", "Created directory \"" + r + name + SEP + "\""};
    };
    const Log expected = {
        folderLine("KOVA"),
        folderLine("KOVA Mod"),
        folderLine("KOVA Mod" + SEP + "scripts"),
        fileLine("d3d11.dll"),
        fileLine("KOVA" + SEP + "Settings.ini"),
        fileLine(mod + "Client.py"),
        fileLine(mod + "CommandClient.py"),
        fileLine(mod + "Log.py"),
        fileLine(mod + "Message.py"),
        fileLine(mod + "SimulationClient.py"),
    };
    EXPECT_EQ(logger.lines, expected);
    EXPECT_EQ(readFile(root / "KOVA Mod/scripts/Log.py"), "contents of KOVA Mod/scripts/Log.py");

    // A second run finds the folders and overwrites every file.
    writeFile(root / "d3d11.dll", "changed, and longer than before");
    logger.lines.clear();
    ZIPArchive(zip, &logger).extractAll(root);
    EXPECT_EQ(logger.lines, Log(expected.begin() + 3, expected.end()));
    EXPECT_EQ(readFile(root / "d3d11.dll"), "contents of d3d11.dll");
}

TEST_F(ZIPArchiveTest, EntryPathsUsePreferredSeparators)
{
    kova::test::writeZip(zip, {{"KOVA Mod/scripts/Log.py", "x"}});
    ZIPArchive archive(zip, nullptr);
    std::optional<ZIPArchiveEntry> entry = archive.nextEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->getPath().string(), "KOVA Mod" + SEP + "scripts" + SEP + "Log.py");
    EXPECT_FALSE(archive.nextEntry());
    EXPECT_FALSE(archive.nextEntry());

    EXPECT_EQ(fixPath("a/B c/d.TXT"), "a" + SEP + "B c" + SEP + "d.TXT");
    EXPECT_EQ(fixPath("plain"), "plain");
}

TEST_F(ZIPArchiveTest, FileWithoutItsFolderFails)
{
    kova::test::writeReleaseZip(zip, false);
    RecordingLogger logger;
    try {
        ZIPArchive(zip, &logger).extractAll(root);
        FAIL() << "no InstallError";
    } catch (const InstallError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Error extracting ZIP archive (failure): ", 0), 0u)
            << error.what();
    }
    // The entry before the failing one stays extracted.
    EXPECT_EQ(readTree(root), (Tree{{"d3d11.dll", "contents of d3d11.dll"}}));
    EXPECT_EQ(logger.lines.size(), 1u);
}

TEST_F(ZIPArchiveTest, EmptyAndLargeEntriesWithoutLogger)
{
    const std::string large = randomBytes(3 * 1024 * 1024 + 17);
    kova::test::writeZip(zip, {{"empty.txt", ""}, {"large.bin", large}});
    ZIPArchive(zip, nullptr).extractAll(root);
    EXPECT_TRUE(fs::is_regular_file(root / "empty.txt"));
    EXPECT_EQ(fs::file_size(root / "empty.txt"), 0u);
    EXPECT_EQ(readFile(root / "large.bin"), large);
}

TEST_F(ZIPArchiveTest, EntriesLeavingTheRootAreRefused)
{
    const std::string absolute = (outside / "absolute.txt").string();
    const std::vector<ZipEntry> cases = {
        {"../escape.txt", "x"},
        {"sub/../../escape.txt", "x"},
        {"../escaped-folder/", "", true},
        {absolute, "x"},
        {"/", "", true},
    };
    for (const ZipEntry& bad : cases) {
        SCOPED_TRACE(bad.name);
        fs::remove_all(root);
        kova::test::writeZip(zip, {{"sub/", "", true}, bad, {"after.txt", "x"}});
        EXPECT_THROW(ZIPArchive(zip, nullptr).extractAll(root), InstallError);
        EXPECT_EQ(readTree(root), (Tree{{"sub/", ""}}));
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_FALSE(fs::exists(tree.tempDir() / "escape.txt"));
        EXPECT_FALSE(fs::exists(tree.tempDir() / "escaped-folder"));
    }
}

TEST_F(ZIPArchiveTest, PlantedSymbolicLinksAreNotFollowed)
{
    fs::create_directories(root);
    fs::create_directory_symlink(outside, root / "KOVA");
    writeFile(outside / "victim.dll", "victim");
    fs::create_symlink(outside / "victim.dll", root / "d3d11.dll");

    const std::vector<ZipEntry> cases = {
        {"KOVA/Settings.ini", "x"},
        {"KOVA/", "", true},
        {"KOVA/sub/", "", true},
        {"d3d11.dll", "x"},
    };
    for (const ZipEntry& entry : cases) {
        SCOPED_TRACE(entry.name);
        kova::test::writeZip(zip, {entry});
        try {
            ZIPArchive(zip, nullptr).extractAll(root);
            ADD_FAILURE() << "no InstallError";
        } catch (const InstallError& error) {
            EXPECT_NE(std::string(error.what()).find("symbolic link"), std::string::npos);
        }
        EXPECT_EQ(readTree(outside), (Tree{{"victim.dll", "victim"}}));
    }
}

TEST_F(ZIPArchiveTest, LinkEntriesBecomeRegularFiles)
{
    kova::test::writeZip(zip, {{"link", "", false, outside.string()}, {"link/file.txt", "x"}});
    EXPECT_THROW(ZIPArchive(zip, nullptr).extractAll(root), InstallError);
    EXPECT_EQ(fs::symlink_status(root / "link").type(), fs::file_type::regular);
    EXPECT_TRUE(fs::is_empty(outside));
}

// Names as ZIP tools write them, read in a process that never set its locale ("C").
TEST_F(ZIPArchiveTest, NonAsciiNamesInTheCLocale)
{
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    std::vector<ZipEntry> entries = kova::test::releaseEntries();
    entries.push_back({"KOVA Mod/scripts/Caf\xC3\xA9.py", "flagged"});
    entries.push_back({"KOVA Mod/scripts/\xC3\x9C" "bung \xE2\x9C\x93.py", "unflagged", false, {}, false});
    entries.push_back({"KOVA Mod/scripts/After.py", "after"});
    kova::test::writeZip(zip, entries);

    std::vector<std::string> listed;
    ZIPArchive archive(zip, nullptr);
    while (std::optional<ZIPArchiveEntry> entry = archive.nextEntry())
        listed.push_back(entry->getPath().u8string());
    ASSERT_EQ(listed.size(), entries.size());
    EXPECT_EQ(listed[10], "KOVA Mod" + SEP + "scripts" + SEP + "Caf\xC3\xA9.py");
    EXPECT_EQ(listed[11], "KOVA Mod" + SEP + "scripts" + SEP + "\xC3\x9C" "bung \xE2\x9C\x93.py");

    ZIPArchive(zip, nullptr).extractAll(root);
    const fs::path scripts = root / "KOVA Mod" / "scripts";
    EXPECT_EQ(readFile(scripts / fs::u8path("Caf\xC3\xA9.py")), "flagged");
    EXPECT_EQ(readFile(scripts / fs::u8path("\xC3\x9C" "bung \xE2\x9C\x93.py")), "unflagged");
    EXPECT_EQ(readFile(scripts / "After.py"), "after");
}

// A name that is not UTF-8 raises, flagged as UTF-8 or not; it no longer hides the
// entries after it.
TEST_F(ZIPArchiveTest, NameNotUtf8RaisesFilesystemError)
{
    for (const bool flagged : {true, false}) {
        SCOPED_TRACE(flagged ? "flagged as UTF-8" : "not flagged");
        kova::test::writeZip(zip, {{"bad\xff.txt", "x", false, {}, flagged}, {"after.txt", "x"}});
        ZIPArchive archive(zip, nullptr);
        std::optional<ZIPArchiveEntry> entry = archive.nextEntry();
        ASSERT_TRUE(entry);
        EXPECT_THROW(entry->getPath(), fs::filesystem_error);
        EXPECT_THROW(entry->extract(root), fs::filesystem_error);
        entry = archive.nextEntry();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->getPath(), "after.txt");
        EXPECT_THROW(ZIPArchive(zip, nullptr).extractAll(root), fs::filesystem_error);
    }
}

TEST_F(ZIPArchiveTest, EntryWithoutNameIsRefused)
{
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> header(archive_entry_new(),
                                                                         archive_entry_free);
    archive_entry_set_filetype(header.get(), AE_IFREG);
    ZIPArchiveEntry entry(nullptr, header.get(), nullptr);
    EXPECT_THROW(entry.getPath(), fs::filesystem_error);
    EXPECT_THROW(entry.extract(root), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(root));
}

// Names Windows cannot create as plain files would write to a device or under another
// name there; they are refused on every system, so a release behaves alike everywhere.
TEST_F(ZIPArchiveTest, NamesWindowsCannotCreateAreRefused)
{
    const std::vector<std::string> refused = {
        "aux.txt", "CON", "KOVA Mod/scripts/nul", "Lpt1.py", "com9.tar.gz", "CON .txt",
        "conin$", "com\xC2\xB9", "a:b.txt", "what?.txt", "pipe|.txt", "star*.txt", "less<.txt",
        "quote\".txt", "tab\t.txt", "trailing.", "trailing ", "folder./file.txt",
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        fs::remove_all(root);
        kova::test::writeZip(zip, {{"KOVA Mod/", "", true}, {"KOVA Mod/scripts/", "", true}, {name, "x"}});
        try {
            ZIPArchive(zip, nullptr).extractAll(root);
            ADD_FAILURE() << "no InstallError";
        } catch (const InstallError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Refusing ZIP archive entry \"" + fixPath(name) + "\": ", 0), 0u)
                << error.what();
        }
        EXPECT_EQ(readTree(root), (Tree{{"KOVA Mod/", ""}, {"KOVA Mod/scripts/", ""}}));
    }

    const std::vector<std::string> allowed = {"console.txt", "com10.txt", "lpt.txt", "auxiliary",
                                              "nul-ish", "a.b.c", ".hidden", "./dot.txt"};
    std::vector<ZipEntry> entries;
    for (const std::string& name : allowed)
        entries.push_back({name, name});
    fs::remove_all(root);
    kova::test::writeZip(zip, entries);
    ZIPArchive(zip, nullptr).extractAll(root);
    for (const std::string& name : allowed)
        EXPECT_EQ(readFile(root / name), name);
}

TEST_F(ZIPArchiveTest, OpeningFailuresRaiseZIPError)
{
    const fs::path notAZip = tree.root() / "not-a.zip";
    writeFile(notAZip, "This is plain text, not an archive.");
    for (const fs::path& file : {tree.root() / "missing.zip", notAZip}) {
        SCOPED_TRACE(file);
        try {
            ZIPArchive archive(file, nullptr);
            ADD_FAILURE() << "no ZIPError";
        } catch (const ZIPError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("Error opening archive: ", 0), 0u) << message;
            EXPECT_GT(message.size(), std::string("Error opening archive: ").size());
        }
    }
}

// Cuts the file after `length` bytes.
void truncateZip(const fs::path& zip, std::size_t length)
{
    const std::string bytes = readFile(zip);
    ASSERT_LT(length, bytes.size());
    writeFile(zip, bytes.substr(0, length));
}

TEST_F(ZIPArchiveTest, DamageInEntryDataRaisesZIPError)
{
    kova::test::writeZip(zip, {{"first.txt", "first"}, {"large.bin", randomBytes(200000)}});
    truncateZip(zip, 100000);
    try {
        ZIPArchive(zip, nullptr).extractAll(root);
        FAIL() << "no ZIPError";
    } catch (const ZIPError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Error reading data block from ZIP file: ", 0),
                  0u)
            << error.what();
    }
    EXPECT_EQ(readFile(root / "first.txt"), "first");
}

// A header that breaks off ends the listing quietly (release validation relies on that),
// but an extraction that stops there fails instead of passing for complete.
TEST_F(ZIPArchiveTest, DamagedHeader)
{
    kova::test::writeZip(zip, {{"first.txt", "first"}, {"second.txt", "second"}});
    const std::string bytes = readFile(zip);
    const std::size_t secondHeader = bytes.find("PK\x03\x04", 4);
    ASSERT_NE(secondHeader, std::string::npos);
    truncateZip(zip, secondHeader + 10);

    ZIPArchive listing(zip, nullptr);
    ASSERT_TRUE(listing.nextEntry());
    EXPECT_FALSE(listing.nextEntry());

    try {
        ZIPArchive(zip, nullptr).extractAll(root);
        FAIL() << "no ZIPError";
    } catch (const ZIPError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Error reading entry header from ZIP file: ", 0), 0u)
            << error.what();
        EXPECT_GT(std::string(error.what()).size(), std::string("Error reading entry header from ZIP file: ").size());
    }
    EXPECT_EQ(readTree(root), (Tree{{"first.txt", "first"}}));
}

}
