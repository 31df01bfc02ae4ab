/*
 * Checks ZIPArchive against archives built by kova::test::writeZip. nextEntry() lists the entries,
 * ZIPArchiveEntry::extract() writes one, and extractAll() writes all of them into a root, logging
 * each file and each folder it makes. Every test gets a fresh TestTree: the archive is test.zip,
 * the extraction goes to root below the temp folder, and a folder named outside lies beside them.
 * outsideTheRoot() snapshots everything except root, so a test can show that an extraction touched
 * nothing else. The tests expect ZIPError for opening or read damage, InstallError for refused
 * entries and failed writes, and std::filesystem::filesystem_error for names that are not UTF-8.
 */
#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/ZIPArchive.h"
#include "RecordingLogger.h"
#include "TestTree.h"
#include "TestZip.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;
using kova::test::Log;
using kova::test::native;
using kova::test::randomBytes;
using kova::test::readFile;
using kova::test::readTree;
using kova::test::RecordingLogger;
using kova::test::writeFile;
using kova::test::ZipEntry;
using Tree = std::map<std::string, std::string>;

namespace {

// The native separator as a one-char string, so expected texts can be joined with +.
const std::string SEP(1, static_cast<char>(fs::path::preferred_separator));

class ZIPArchiveTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order: zip, root and outside are built from tree, so
    // tree must come first.
    kova::test::TestTree tree;
    const fs::path zip = tree.root() / "test.zip";
    const fs::path root = tree.tempDir() / "root";
    const fs::path outside = tree.root() / "outside";

    // Only outside exists before a test; root is left for the extraction to create.
    void SetUp() override { fs::create_directories(outside); }

    // Everything in the tree but root and what lies below it, as readTree() gives it:
    // what an extraction into root must leave alone.
    Tree outsideTheRoot() const
    {
        Tree items;
        // Walks everything under tree.root(); a default-constructed iterator is the end.
        for (fs::recursive_directory_iterator item(tree.root()), end; item != end; ++item) {
            // Disabling recursion before the next increment skips root's contents, and continue
            // skips root itself.
            if (item->path() == root) {
                item.disable_recursion_pending();
                continue;
            }
            // Keys are relative generic paths, with folders ending in '/' as readTree() gives
            // them; outside becomes "outside/".
            const std::string name = item->path().lexically_relative(tree.root()).generic_u8string();
            if (item->is_directory())
                items[name + '/'];
            else
                items[name] = readFile(item->path());
        }
        return items;
    }
};

TEST_F(ZIPArchiveTest, ExtractsFoldersAndFilesWithLogLines)
{
    kova::test::writeReleaseZip(zip);
    RecordingLogger logger;
    // extractAll() creates root itself; the ZIPArchive is a temporary.
    ZIPArchive(zip, &logger).extractAll(root);

    // Expected texts use native separators. A folder line ends with a separator, and a file line
    // names the entry and then its target.
    const std::string r = root.u8string() + SEP;
    const std::string mod = "KOVA Mod" + SEP + "scripts" + SEP;
    auto fileLine = [&](const std::string& name) {
        return kova::test::LogLine{"info", "Entry \"" + name + "\" written to \"" + r + name + "\""};
    };
    auto folderLine = [&](const std::string& name) {
        return kova::test::LogLine{"info", "Created directory \"" + r + name + SEP + "\""};
    };
    // Three folder lines, then seven file lines, in exactly this order.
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
    // On the second run the folders already exist, so the log drops its first three lines and
    // keeps the seven file lines.
    EXPECT_EQ(logger.lines, Log(expected.begin() + 3, expected.end()));
    // The longer existing file ends up holding exactly the entry's shorter contents.
    EXPECT_EQ(readFile(root / "d3d11.dll"), "contents of d3d11.dll");
}

TEST_F(ZIPArchiveTest, EntryPathsUsePreferredSeparators)
{
    kova::test::writeZip(zip, {{"KOVA Mod/scripts/Log.py", "x"}});
    ZIPArchive archive(zip, nullptr);
    // A null logger is accepted here and in the tests below.
    std::optional<ZIPArchiveEntry> entry = archive.nextEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->getPath().string(), "KOVA Mod" + SEP + "scripts" + SEP + "Log.py");
    // Past the last entry, nextEntry() keeps returning empty, so a second call does no harm.
    EXPECT_FALSE(archive.nextEntry());
    EXPECT_FALSE(archive.nextEntry());

    // fixPath() turns '/' into the native separator and keeps case and spaces.
    EXPECT_EQ(fixPath("a/B c/d.TXT"), "a" + SEP + "B c" + SEP + "d.TXT");
    EXPECT_EQ(fixPath("plain"), "plain");
}

TEST_F(ZIPArchiveTest, FileWithoutItsFolderFails)
{
    // As the tree checked below requires, only d3d11.dll can be written before an entry fails for
    // want of its folder.
    kova::test::writeReleaseZip(zip, false);
    RecordingLogger logger;
    try {
        ZIPArchive(zip, &logger).extractAll(root);
        FAIL() << "no InstallError";
    } catch (const InstallError& error) {
        // Only the prefix is fixed; the rest is the archive library's own reason.
        EXPECT_EQ(std::string(error.what()).rfind("Error extracting ZIP archive (failure): ", 0), 0u)
            << error.what();
    }
    // The entry before the failing one stays extracted.
    EXPECT_EQ(readTree(root), (Tree{{"d3d11.dll", "contents of d3d11.dll"}}));
    // The single line is d3d11.dll's write; the failing entry logs nothing.
    EXPECT_EQ(logger.lines.size(), 1u);
}

TEST_F(ZIPArchiveTest, EmptyAndLargeEntriesWithoutLogger)
{
    // 3 * 1024 * 1024 + 17 = 3145745 random bytes, a size that is not a round number; they must
    // come back byte for byte.
    const std::string large = randomBytes(3 * 1024 * 1024 + 17);
    kova::test::writeZip(zip, {{"empty.txt", ""}, {"large.bin", large}});
    ZIPArchive(zip, nullptr).extractAll(root);
    // An empty entry still yields a regular file of size 0.
    EXPECT_TRUE(fs::is_regular_file(root / "empty.txt"));
    EXPECT_EQ(fs::file_size(root / "empty.txt"), 0u);
    EXPECT_EQ(readFile(root / "large.bin"), large);
}

// Backslashes and drive letters included: a name of backslashes alone (as Windows
// archivers write them) reads as one with slashes; a drive ("C:x", "C:\x") is a root
// name on Windows, and a colon elsewhere.
TEST_F(ZIPArchiveTest, EntriesLeavingTheRootAreRefused)
{
    const std::string absolute = (outside / "absolute.txt").u8string();
    // Each bad name is placed between a good folder and a good file. The folder must survive, the
    // refusal must stop before after.txt, and nothing outside root may change.
    const std::vector<ZipEntry> cases = {
        {"../escape.txt", "x"},
        {"sub/../../escape.txt", "x"},
        {"../escaped-folder/", "", true},
        {absolute, "x"},
        {"/", "", true},
        {"..\\escape.txt", "x"},
        {"sub\\..\\..\\escape.txt", "x"},
        {"sub/..\\..\\escape.txt", "x"},
        {"\\escape.txt", "x"},
        {"//server/share/escape.txt", "x"},
        {"C:escape.txt", "x"},
        {"C:\\escape.txt", "x"},
        {"C:/escape.txt", "x"},
    };
    for (const ZipEntry& bad : cases) {
        SCOPED_TRACE(bad.name);
        // Each case starts without root, so readTree(root) sees only this case's work.
        fs::remove_all(root);
        kova::test::writeZip(zip, {{"sub/", "", true}, bad, {"after.txt", "x"}});
        const Tree before = outsideTheRoot();
        try {
            ZIPArchive(zip, nullptr).extractAll(root);
            ADD_FAILURE() << "no InstallError";
        } catch (const InstallError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Refusing ZIP archive entry \"", 0), 0u) << error.what();
        }
        // Only sub/ exists, so after.txt was never reached.
        EXPECT_EQ(readTree(root), (Tree{{"sub/", ""}}));
        EXPECT_TRUE(fs::is_empty(outside));
        // For the ".." cases, escape.txt and escaped-folder would land in tempDir, the parent of
        // root.
        EXPECT_FALSE(fs::exists(tree.tempDir() / "escape.txt"));
        EXPECT_FALSE(fs::exists(tree.tempDir() / "escaped-folder"));
        EXPECT_EQ(outsideTheRoot(), before);
    }
}

// Windows archivers separate a name's folders with backslashes: such a name is read with
// the preferred separator. A backslash in a name that has slashes too is a separator on
// Windows, and elsewhere a character that Windows does not allow in names.
TEST_F(ZIPArchiveTest, BackslashesInNames)
{
    kova::test::writeZip(zip, {{"KOVA Mod/", "", true},
                               {"KOVA Mod/scripts/", "", true},
                               {"KOVA Mod\\scripts\\Log.py", "log"},
                               {"KOVA Mod/scripts\\Client.py", "client"}});
    ZIPArchive archive(zip, nullptr);
    std::vector<std::string> listed;
    while (std::optional<ZIPArchiveEntry> entry = archive.nextEntry())
        listed.push_back(entry->getPath().u8string());
    // All four entries are listed; any refusal comes only at extraction.
    ASSERT_EQ(listed.size(), 4u);
    // A name with backslashes only is read as if it had slashes.
    EXPECT_EQ(listed[2], native("KOVA Mod/scripts/Log.py").u8string());

    RecordingLogger logger;
    const Tree extracted = {{"KOVA Mod/", ""}, {"KOVA Mod/scripts/", ""}, {"KOVA Mod/scripts/Log.py", "log"}};
#ifdef _WIN32
    EXPECT_EQ(listed[3], native("KOVA Mod/scripts/Client.py").u8string());
    ZIPArchive(zip, &logger).extractAll(root);
    Tree all = extracted;
    all["KOVA Mod/scripts/Client.py"] = "client";
    EXPECT_EQ(readTree(root), all);
#else
    // Elsewhere the mixed name is kept as it stands, and extraction refuses it.
    EXPECT_EQ(listed[3], "KOVA Mod/scripts\\Client.py");
    try {
        ZIPArchive(zip, &logger).extractAll(root);
        ADD_FAILURE() << "no InstallError";
    } catch (const InstallError& error) {
        EXPECT_STREQ(error.what(), "Refusing ZIP archive entry \"KOVA Mod/scripts\\Client.py\": its name holds a "
                                   "character that Windows does not allow in file names");
    }
    // Both folders and Log.py were written before the refusal.
    EXPECT_EQ(readTree(root), extracted);
#endif
    // The third line is Log.py's write, after the two "Created directory" lines.
    ASSERT_GE(logger.lines.size(), 3u);
    const std::string log = native("KOVA Mod/scripts/Log.py").u8string();
    const std::string written = (root / native("KOVA Mod/scripts/Log.py")).u8string();
    EXPECT_EQ(logger.lines[2], (kova::test::LogLine{"info", "Entry \"" + log + "\" written to \"" + written + "\""}));
}

TEST_F(ZIPArchiveTest, PlantedSymbolicLinksAreNotFollowed)
{
    fs::create_directories(root);
    // root/KOVA is a link to outside, so any entry whose path runs through it must be refused.
    kova::test::makeFolderLink(outside, root / "KOVA");
    writeFile(outside / "victim.dll", "victim");

    std::vector<ZipEntry> cases = {
        {"KOVA/Settings.ini", "x"},
        {"KOVA/", "", true},
        {"KOVA/sub/", "", true},
    };
    // Wine shows a link to a file as a plain file: the library cannot tell it there.
    if (kova::test::fileLinksShow()) {
        kova::test::makeFileLink(outside / "victim.dll", root / "d3d11.dll");
        cases.push_back({"d3d11.dll", "x"});
    }
    // Each entry is alone in its own archive. Afterwards outside must still hold only the
    // unchanged victim.dll, so nothing was written through either link.
    for (const ZipEntry& entry : cases) {
        SCOPED_TRACE(entry.name);
        kova::test::writeZip(zip, {entry});
        try {
            ZIPArchive(zip, nullptr).extractAll(root);
            ADD_FAILURE() << "no InstallError";
        } catch (const InstallError& error) {
            // Any message that names a symbolic link is accepted.
            EXPECT_NE(std::string(error.what()).find("symbolic link"), std::string::npos);
        }
        EXPECT_EQ(readTree(outside), (Tree{{"victim.dll", "victim"}}));
    }
}

TEST_F(ZIPArchiveTest, LinkEntriesBecomeRegularFiles)
{
    // A link entry pointing at outside, then a file below it. The link is written as a regular
    // file, so link/file.txt has no folder to go into, and extraction throws.
    kova::test::writeZip(zip, {{"link", "", false, outside.u8string()}, {"link/file.txt", "x"}});
    EXPECT_THROW(ZIPArchive(zip, nullptr).extractAll(root), InstallError);
    EXPECT_FALSE(kova::test::isLink(root / "link"));
    EXPECT_TRUE(fs::is_regular_file(root / "link"));
    // Nothing reached outside through the link's target.
    EXPECT_TRUE(fs::is_empty(outside));
}

// Names as ZIP tools write them, read in a process that never set its locale ("C").
TEST_F(ZIPArchiveTest, NonAsciiNamesInTheCLocale)
{
    // Precondition: nothing in the test program has set LC_CTYPE, so the C locale is in force.
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    std::vector<ZipEntry> entries = kova::test::releaseEntries();
    // Names outside ASCII; those with false as the fifth field are written without the UTF-8 flag,
    // including an unflagged folder holding a flagged file.
    entries.push_back({"KOVA Mod/scripts/Caf\xC3\xA9.py", "flagged"});
    entries.push_back({"KOVA Mod/scripts/\xC3\x9C" "bung \xE2\x9C\x93.py", "unflagged", false, {}, false});
    entries.push_back({"KOVA Mod/scripts/\xCE\xB1\xCE\xB2/", "", true, {}, false});
    entries.push_back({"KOVA Mod/scripts/\xCE\xB1\xCE\xB2/\xE2\x9C\x93.py", "flagged below unflagged"});
    // An ASCII name after them shows that extraction goes on past them.
    entries.push_back({"KOVA Mod/scripts/After.py", "after"});
    kova::test::writeZip(zip, entries);

    // The file holds every name's UTF-8 bytes, flagged as UTF-8 exactly as asked.
    const std::vector<kova::test::StoredName> stored = kova::test::storedNames(zip);
    ASSERT_EQ(stored.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(stored[i].name, entries[i].name);
        // A name of ASCII bytes only is stored without the flag even when the flag was asked for,
        // so After.py expects utf8Flag false.
        const bool ascii = std::all_of(entries[i].name.begin(), entries[i].name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        EXPECT_EQ(stored[i].utf8Flag, entries[i].utf8Flag && !ascii);
    }

    std::vector<std::string> listed;
    ZIPArchive archive(zip, nullptr);
    while (std::optional<ZIPArchiveEntry> entry = archive.nextEntry())
        listed.push_back(entry->getPath().u8string());
    ASSERT_EQ(listed.size(), entries.size());
    // Indices 10 to 13 are the added names, after the ten entries of releaseEntries() (three
    // folders and seven files).
    EXPECT_EQ(listed[10], "KOVA Mod" + SEP + "scripts" + SEP + "Caf\xC3\xA9.py");
    EXPECT_EQ(listed[11], "KOVA Mod" + SEP + "scripts" + SEP + "\xC3\x9C" "bung \xE2\x9C\x93.py");
    EXPECT_EQ(listed[12], "KOVA Mod" + SEP + "scripts" + SEP + "\xCE\xB1\xCE\xB2" + SEP);
    EXPECT_EQ(listed[13], "KOVA Mod" + SEP + "scripts" + SEP + "\xCE\xB1\xCE\xB2" + SEP + "\xE2\x9C\x93.py");

    ZIPArchive(zip, nullptr).extractAll(root);
    const fs::path scripts = root / "KOVA Mod" / "scripts";
    EXPECT_EQ(readFile(scripts / fs::u8path("Caf\xC3\xA9.py")), "flagged");
    EXPECT_EQ(readFile(scripts / fs::u8path("\xC3\x9C" "bung \xE2\x9C\x93.py")), "unflagged");
    EXPECT_EQ(readFile(scripts / fs::u8path("\xCE\xB1\xCE\xB2") / fs::u8path("\xE2\x9C\x93.py")),
              "flagged below unflagged");
    EXPECT_EQ(readFile(scripts / "After.py"), "after");
}

// The archive's own name and the extraction root have names outside ASCII: both reach
// the system unchanged (on Windows by their wide names).
TEST_F(ZIPArchiveTest, ArchiveAndRootBelowNonAsciiFolders)
{
    const fs::path release = tree.root() / fs::u8path("R\xC3\xA9lease \xE2\x9C\x93") / "release.zip";
    fs::create_directories(release.parent_path());
    kova::test::writeReleaseZip(release);

    const std::vector<ZipEntry> entries = kova::test::releaseEntries();
    std::vector<std::string> listed;
    ZIPArchive archive(release, nullptr);
    while (std::optional<ZIPArchiveEntry> entry = archive.nextEntry())
        listed.push_back(entry->getPath().u8string());
    std::vector<std::string> names;
    Tree expected;
    for (const ZipEntry& entry : entries) {
        // native() gives each slash name its native form; the listing must match these in archive
        // order.
        names.push_back(native(entry.name).u8string());
        expected[entry.name] = entry.contents;
    }
    EXPECT_EQ(listed, names);

    const fs::path unpacked = tree.tempDir() / fs::u8path("\xC3\x84usgepackt");
    RecordingLogger logger;
    ZIPArchive(release, &logger).extractAll(unpacked);
    EXPECT_EQ(readTree(unpacked), expected);
    ASSERT_FALSE(logger.lines.empty());
    // The first line is the KOVA folder, created below the non-ASCII root.
    EXPECT_EQ(logger.lines[0].message, "Created directory \"" + (unpacked / native("KOVA/")).u8string() + "\"");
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
        // The bad name throws from both getPath() and extract(), yet the archive stays usable: the
        // next entry is still listed.
        EXPECT_THROW(entry->getPath(), fs::filesystem_error);
        EXPECT_THROW(entry->extract(root), fs::filesystem_error);
        entry = archive.nextEntry();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->getPath(), "after.txt");
        // extractAll() stops at the bad first entry with the same error type.
        EXPECT_THROW(ZIPArchive(zip, nullptr).extractAll(root), fs::filesystem_error);
    }
}

TEST_F(ZIPArchiveTest, EntryWithoutNameIsRefused)
{
    // A bare libarchive header with no path set, freed by unique_ptr.
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> header(archive_entry_new(),
                                                                         archive_entry_free);
    archive_entry_set_filetype(header.get(), AE_IFREG);
    // With no name to read, both calls below must throw, and root is never created.
    ZIPArchiveEntry entry(nullptr, header.get(), nullptr);
    EXPECT_THROW(entry.getPath(), fs::filesystem_error);
    EXPECT_THROW(entry.extract(root), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(root));
}

// Names Windows cannot create as plain files would write to a device or under another
// name there; they are refused on every system, so a release behaves alike everywhere.
TEST_F(ZIPArchiveTest, NamesWindowsCannotCreateAreRefused)
{
    // Reserved device names with any case or extension, characters Windows forbids, a control
    // character, and names or folder parts ending in a dot or a space.
    const std::vector<std::string> refused = {
        "aux.txt", "CON", "KOVA Mod/scripts/nul", "Lpt1.py", "com9.tar.gz", "CON .txt",
        "conin$", "com\xC2\xB9", "a:b.txt", "what?.txt", "pipe|.txt", "star*.txt", "less<.txt",
        "quote\".txt", "tab\t.txt", "trailing.", "trailing ", "folder./file.txt",
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        fs::remove_all(root);
        // Two good folders come first; they must stay, and must be all that root holds.
        kova::test::writeZip(zip, {{"KOVA Mod/", "", true}, {"KOVA Mod/scripts/", "", true}, {name, "x"}});
        const Tree before = outsideTheRoot();
        try {
            ZIPArchive(zip, nullptr).extractAll(root);
            ADD_FAILURE() << "no InstallError";
        } catch (const InstallError& error) {
            // The log shows a control character escaped.
            const std::string shown = std::regex_replace(fixPath(fs::u8path(name)), std::regex("\t"), "\\t");
            // Only the prefix is checked, since the reason differs by name.
            const std::string refusal = "Refusing ZIP archive entry \"" + shown + "\": ";
            EXPECT_EQ(std::string(error.what()).rfind(refusal, 0), 0u) << error.what();
        }
        EXPECT_EQ(readTree(root), (Tree{{"KOVA Mod/", ""}, {"KOVA Mod/scripts/", ""}}));
        EXPECT_EQ(outsideTheRoot(), before);
    }

    // Names close to the reserved ones but not equal to them, and dotted names, must extract under
    // their own names; "./dot.txt" lands at root's dot.txt.
    const std::vector<std::string> allowed = {"console.txt", "com10.txt", "lpt.txt", "auxiliary",
                                              "nul-ish", "a.b.c", ".hidden", "./dot.txt"};
    std::vector<ZipEntry> entries;
    for (const std::string& name : allowed)
        entries.push_back({name, name});
    fs::remove_all(root);
    kova::test::writeZip(zip, entries);
    ZIPArchive(zip, nullptr).extractAll(root);
    for (const std::string& name : allowed)
        EXPECT_EQ(readFile(root / fs::u8path(name)), name);
}

TEST_F(ZIPArchiveTest, OpeningFailuresRaiseZIPError)
{
    const fs::path notAZip = tree.root() / "not-a.zip";
    writeFile(notAZip, "This is plain text, not an archive.");
    // An empty name never reads standard input, as libarchive would.
    const std::pair<fs::path, const char*> cases[] = {
        {tree.root() / "missing.zip", nullptr},
        {notAZip, nullptr},
        {tree.root(), nullptr},
        {fs::path(), "Error opening archive: no file name given"},
    };
    // The constructor must throw a ZIPError with some reason after the prefix; only the empty
    // name's text is fixed.
    for (const auto& [file, exactly] : cases) {
        SCOPED_TRACE(file);
        try {
            ZIPArchive archive(file, nullptr);
            ADD_FAILURE() << "no ZIPError";
        } catch (const ZIPError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("Error opening archive: ", 0), 0u) << message;
            EXPECT_GT(message.size(), std::string("Error opening archive: ").size());
            if (exactly)
                EXPECT_EQ(message, exactly);
        }
    }
}

// Cuts the file after `length` bytes.
void truncateZip(const fs::path& zip, std::size_t length)
{
    const std::string bytes = readFile(zip);
    // An ASSERT failing in a void helper returns from the helper only, and the caller goes on.
    ASSERT_LT(length, bytes.size());
    writeFile(zip, bytes.substr(0, length));
}

TEST_F(ZIPArchiveTest, DamageInEntryDataRaisesZIPError)
{
    // first.txt is small and written whole; cutting at 100000 bytes lands inside large.bin's
    // 200000 bytes of data.
    kova::test::writeZip(zip, {{"first.txt", "first"}, {"large.bin", randomBytes(200000)}});
    truncateZip(zip, 100000);
    const Tree before = outsideTheRoot();
    try {
        ZIPArchive(zip, nullptr).extractAll(root);
        FAIL() << "no ZIPError";
    } catch (const ZIPError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Error reading data block from ZIP file: ", 0),
                  0u)
            << error.what();
    }
    // first.txt stays, as written before the damage was met.
    EXPECT_EQ(readFile(root / "first.txt"), "first");
    EXPECT_EQ(outsideTheRoot(), before);
}

// A header that breaks off ends the listing quietly (release validation relies on that),
// but an extraction that stops there fails instead of passing for complete.
TEST_F(ZIPArchiveTest, DamagedHeader)
{
    kova::test::writeZip(zip, {{"first.txt", "first"}, {"second.txt", "second"}});
    const std::string bytes = readFile(zip);
    // Local file headers begin with "PK\x03\x04"; searching from byte 4 skips the first entry's
    // header and finds the second's.
    const std::size_t secondHeader = bytes.find("PK\x03\x04", 4);
    ASSERT_NE(secondHeader, std::string::npos);
    // Keeps only the second header's first 10 bytes.
    truncateZip(zip, secondHeader + 10);

    ZIPArchive listing(zip, nullptr);
    // Listing yields first.txt and then just ends, with no error.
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
    // first.txt stays after the failed extraction.
    EXPECT_EQ(readTree(root), (Tree{{"first.txt", "first"}}));
}

// The mod's scripts extracted over a Log.py that cannot be written: the extraction
// fails there with an InstallError, and nothing else changes.
class UnwritableTarget : public ZIPArchiveTest
{
protected:
    const fs::path target = root / native("KOVA Mod/scripts/Log.py");

    void SetUp() override
    {
        ZIPArchiveTest::SetUp();
        // Log.py sits between Client.py and Message.py: the entry before it must be written, and
        // the one after it never reached.
        kova::test::writeZip(zip, {{"KOVA Mod/", "", true},
                                   {"KOVA Mod/scripts/", "", true},
                                   {"KOVA Mod/scripts/Client.py", "client"},
                                   {"KOVA Mod/scripts/Log.py", "new"},
                                   {"KOVA Mod/scripts/Message.py", "message"}});
        // Only the scripts folder is made; each test then puts something unwritable at Log.py.
        fs::create_directories(target.parent_path());
    }

    void expectExtractionFails()
    {
        const Tree before = outsideTheRoot();
        try {
            ZIPArchive(zip, nullptr).extractAll(root);
            ADD_FAILURE() << "no InstallError";
        } catch (const InstallError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Error extracting ZIP archive (failure): ", 0), 0u)
                << error.what();
        }
        EXPECT_EQ(readFile(root / native("KOVA Mod/scripts/Client.py")), "client");
        EXPECT_FALSE(fs::exists(root / native("KOVA Mod/scripts/Message.py")));
        EXPECT_EQ(outsideTheRoot(), before);
    }
};

TEST_F(UnwritableTarget, FolderOfTheEntrysName)
{
    // A folder, with something in it, where the file should go; it must survive the failure.
    fs::create_directories(target / "inner");
    expectExtractionFails();
    EXPECT_TRUE(fs::is_directory(target / "inner"));
}

TEST_F(UnwritableTarget, ReadOnlyFile)
{
    writeFile(target, "user's");
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(target, readOnly);
    // If append still opens, permissions are not enforced (as for root), so write access is
    // restored and the test skipped.
    if (std::ofstream(target, std::ios::app)) {
        fs::permissions(target, readOnly | fs::perms::owner_write);
        GTEST_SKIP() << "a read-only file is written all the same here (the tests run as root)";
    }
    expectExtractionFails();
    // Owner write is given back before the contents are read.
    fs::permissions(target, readOnly | fs::perms::owner_write);
    EXPECT_EQ(readFile(target), "user's");
}

#ifdef _WIN32
// Another handle holds the file open without sharing it, as a running program would;
// only Windows locks files so.
TEST_F(UnwritableTarget, FileLockedByAnotherHandle)
{
    writeFile(target, "user's");
    // Share mode 0 lets no other handle open the file while holder is open.
    const HANDLE holder = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();
    expectExtractionFails();
    // The handle is closed before reading, so the check can open the file.
    CloseHandle(holder);
    EXPECT_EQ(readFile(target), "user's");
}
#endif

}
