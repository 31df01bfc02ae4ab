/*
 * Runs backup, rename and remove from the install library against real folders, once with no
 * options and once with OPTION_SIMULATE. Each run compares every line a RecordingLogger gathered
 * with the expected lines. Under simulate the operations log what they would do plus debug lines
 * naming the skipped filesystem calls, and the disk must stay unchanged; otherwise the disk must
 * end in the expected state. Directory walks have no fixed order, so for trees only the first line
 * is checked in place and the rest are compared sorted.
 */
#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/InstallLogger.h"

#include "RecordingLogger.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;
using namespace kova::test;

// Log lines name paths with backslashes, exactly as they were passed in or formed.
namespace {

// An existing .backup is replaced by a copy of the file. Under simulate the remove and copy are
// only logged, so the old backup content stays.
TEST(FileOperations, BackupBesideTheFile)
{
    for (const unsigned int options : {0u, OPTION_SIMULATE}) {
        SCOPED_TRACE(options);
        TempFolder temp;
        const std::string file = temp.text() + "\\KOVA\\Settings.ini";
        writeFile(fs::u8path(file), "current");
        writeFile(fs::u8path(file + ".backup"), "old");

        RecordingLogger logger;
        backup(fs::u8path(file), options, logger);

        Log expected = {{"info", "Backing up file " + quoted(file) + " to " + quoted(file + ".backup") + "..."}};
        if (options == OPTION_SIMULATE) {
            expected.push_back(SIMULATE_REMOVE);
            expected.push_back(SIMULATE_COPY);
        }
        EXPECT_EQ(logger.lines, expected);
        EXPECT_EQ(readFile(fs::u8path(file + ".backup")), options == OPTION_SIMULATE ? "old" : "current");
        EXPECT_EQ(readFile(fs::u8path(file)), "current");
    }
}

TEST(FileOperations, MoveFileIntoNewFoldersAndOverAnExistingFile)
{
    for (const unsigned int options : {0u, OPTION_SIMULATE}) {
        SCOPED_TRACE(options);
        const bool simulate = options == OPTION_SIMULATE;
        TempFolder temp;
        const std::string source = temp.text() + "\\release\\d3d11.dll";
        const std::string fresh = temp.text() + "\\The Sims 4\\Game\\Bin\\d3d11.dll";
        const std::string existing = temp.text() + "\\Mods\\KOVA Mod\\Client.py";
        writeFile(fs::u8path(source), "new");
        writeFile(fs::u8path(existing), "old");

        RecordingLogger intoNewFolders;
        // The target's folders do not exist yet. A real run creates them and logs the deepest one;
        // simulate logs a create_directories debug line instead.
        rename(fs::u8path(source), fs::u8path(fresh), options, intoNewFolders);
        Log expected = {{"info", "Moving " + quoted(source) + " to " + quoted(fresh)}};
        if (simulate) {
            expected.push_back(SIMULATE_CREATE);
            expected.push_back(SIMULATE_RENAME);
        } else {
            expected.push_back({"info", "Created directory " + quoted(temp.text() + "\\The Sims 4\\Game\\Bin")});
        }
        EXPECT_EQ(intoNewFolders.lines, expected);
        // The real move took the source away, so it is written again for the second rename;
        // simulate left it in place.
        if (!simulate)
            writeFile(fs::u8path(source), "newer");

        RecordingLogger overExisting;
        rename(fs::u8path(source), fs::u8path(existing), options, overExisting);
        expected = {{"info", "Moving " + quoted(source) + " to " + quoted(existing)}};
        if (simulate)
            expected.push_back(SIMULATE_CREATE);
        // Moving onto an existing file warns before replacing it. Under simulate a create line
        // comes before the warning.
        expected.push_back({"warn", "Replacing file " + quoted(existing) + "..."});
        if (simulate) {
            expected.push_back(SIMULATE_REMOVE);
            expected.push_back(SIMULATE_RENAME);
        }
        EXPECT_EQ(overExisting.lines, expected);

        // Simulate keeps the source and never makes fresh. A real run removes the source and
        // leaves existing holding "newer".
        EXPECT_EQ(fs::exists(fs::u8path(source)), simulate);
        EXPECT_EQ(fs::exists(fs::u8path(fresh)), !simulate);
        EXPECT_EQ(readFile(fs::u8path(existing)), simulate ? "old" : "newer");
    }
}

// A release folder merged into the mod's installed folder: Log.py replaced, keep.txt
// kept, data created; one name outside ASCII, logged as UTF-8.
const std::map<std::string, std::string> MERGE_SOURCE = {
    {"Client.py", "client"}, {"scripts/", ""}, {"scripts/Log.py", "new log"},
    {"scripts/R\xC3\xA9gions.py", "regions"}, {"data/", ""}, {"data/Settings.ini", "settings"},
};
// Keys ending in / are folders. Log.py clashes with the source, and keep.txt exists only in the
// target.
const std::map<std::string, std::string> MERGE_TARGET = {
    {"scripts/", ""}, {"scripts/Log.py", "old log"}, {"keep.txt", "keep"},
};

// Builds the expected lines, in no particular order, for merging MERGE_SOURCE into MERGE_TARGET.
// Each folder gets a move line and a recursive-rename line. Each new file gets a move line, plus a
// rename debug line under simulate. Log.py gets a move and a replace warning, plus remove and
// rename lines under simulate. Every move adds a create line under simulate. A real run adds one
// Created directory line, for data, the only folder the target lacks.
Log mergeLines(const std::string& source, const std::string& target, bool simulate)
{
    Log lines;
    auto move = [&](const std::string& name) {
        lines.push_back({"info", "Moving " + quoted(source + name) + " to " + quoted(target + name)});
        if (simulate)
            lines.push_back(SIMULATE_CREATE);
    };
    // The empty suffix stands for the root itself, so source + "" is the merged folder.
    for (const char* folder : {"", "\\scripts", "\\data"}) {
        move(folder);
        lines.push_back({"info", "Recursively renaming directory " + quoted(source + folder) + "..."});
    }
    for (const char* file : {"\\Client.py", "\\scripts\\R\xC3\xA9gions.py", "\\data\\Settings.ini"}) {
        move(file);
        if (simulate)
            lines.push_back(SIMULATE_RENAME);
    }
    move("\\scripts\\Log.py");
    lines.push_back({"warn", "Replacing file " + quoted(target + "\\scripts\\Log.py") + "..."});
    if (simulate) {
        lines.push_back(SIMULATE_REMOVE);
        lines.push_back(SIMULATE_RENAME);
    } else {
        lines.push_back({"info", "Created directory " + quoted(target + "\\data")});
    }
    return lines;
}

TEST(FileOperations, DirectoryTreeMergesEntryByEntry)
{
    for (const unsigned int options : {0u, OPTION_SIMULATE}) {
        SCOPED_TRACE(options);
        const bool simulate = options == OPTION_SIMULATE;
        TempFolder temp;
        const std::string source = temp.text() + "\\release\\KOVA Mod";
        const std::string target = temp.text() + "\\Mods\\KOVA Mod";
        writeTree(fs::u8path(source), MERGE_SOURCE);
        writeTree(fs::u8path(target), MERGE_TARGET);

        RecordingLogger logger;
        rename(fs::u8path(source), fs::u8path(target), options, logger);

        // The root move must come first whatever the walk order, and at least one line must follow
        // it.
        ASSERT_GE(logger.lines.size(), 2u);
        EXPECT_EQ(logger.lines[0], (LogLine{"info", "Moving " + quoted(source) + " to " + quoted(target)}));
        EXPECT_EQ(sorted(logger.lines), sorted(mergeLines(source, target, simulate)));
        if (simulate) {
            EXPECT_EQ(readTree(fs::u8path(source)), MERGE_SOURCE);
            EXPECT_EQ(readTree(fs::u8path(target)), MERGE_TARGET);
        } else {
            // In a real run the source keeps its folders but none of its files. In the target,
            // keep.txt is untouched and Log.py is replaced.
            EXPECT_EQ(readTree(fs::u8path(source)),
                      (std::map<std::string, std::string>{{"scripts/", ""}, {"data/", ""}}));
            EXPECT_EQ(readTree(fs::u8path(target)),
                      (std::map<std::string, std::string>{
                          {"Client.py", "client"}, {"keep.txt", "keep"}, {"scripts/", ""},
                          {"scripts/Log.py", "new log"}, {"scripts/R\xC3\xA9gions.py", "regions"},
                          {"data/", ""}, {"data/Settings.ini", "settings"}}));
        }
    }
}

TEST(FileOperations, RemoveDirectoryTree)
{
    const std::map<std::string, std::string> tree = {
        {"Client.py", "c"}, {"scripts/", ""}, {"scripts/Log.py", "l"}, {"scripts/deep/", ""},
        {"scripts/deep/Message.py", "m"}};
    for (const unsigned int options : {0u, OPTION_SIMULATE}) {
        SCOPED_TRACE(options);
        const bool simulate = options == OPTION_SIMULATE;
        TempFolder temp;
        const std::string root = temp.text() + "\\Mods\\KOVA Mod";
        writeTree(fs::u8path(root), tree);

        RecordingLogger logger;
        remove(fs::u8path(root), options, logger);

        Log expected;
        // Each of the three folders logs a recursive delete and each of the three files a delete
        // warning. Under simulate each is followed by a remove debug line, giving 12 lines against
        // 6 in a real run.
        for (const char* folder : {"", "\\scripts", "\\scripts\\deep"}) {
            expected.push_back({"info", "Recursively deleting directory " + quoted(root + folder)});
            if (simulate)
                expected.push_back(SIMULATE_REMOVE);
        }
        for (const char* file : {"\\Client.py", "\\scripts\\Log.py", "\\scripts\\deep\\Message.py"}) {
            expected.push_back({"warn", "Deleting " + quoted(root + file)});
            if (simulate)
                expected.push_back(SIMULATE_REMOVE);
        }
        ASSERT_FALSE(logger.lines.empty());
        EXPECT_EQ(logger.lines[0], (LogLine{"info", "Recursively deleting directory " + quoted(root)}));
        EXPECT_EQ(sorted(logger.lines), sorted(expected));
        if (simulate)
            EXPECT_EQ(readTree(fs::u8path(root)), tree);
        else
            EXPECT_FALSE(fs::exists(fs::u8path(root)));
    }
}

TEST(FileOperations, RemoveMissingFile)
{
    TempFolder temp;
    const std::string missing = temp.text() + "\\Game\\Bin\\d3d11.dll";
    RecordingLogger logger;
    try {
        // Neither the file nor its folders exist. The delete warning is still logged, and then
        // InstallError is thrown.
        remove(fs::u8path(missing), 0, logger);
        ADD_FAILURE() << "no InstallError";
    } catch (const InstallError& error) {
        EXPECT_STREQ(error.what(), "Unable to remove file: file doesn't exist");
    }
    EXPECT_EQ(logger.lines, (Log{{"warn", "Deleting " + quoted(missing)}}));
}

}
