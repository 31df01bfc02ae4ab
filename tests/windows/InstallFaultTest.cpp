#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/Install.h"

#include "RecordingLogger.h"
#include "TestTree.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kova::test;

namespace {

bool completed(const Log& lines)
{
    const LogLine complete{"info", "Installation complete. Looks like everything worked ok."};
    return std::find(lines.begin(), lines.end(), complete) != lines.end();
}

// Holds items open without FILE_SHARE_DELETE, as a program that uses them does: Windows
// deletes none of them until they are closed.
class HeldOpen
{
public:
    explicit HeldOpen(const std::vector<fs::path>& items)
    {
        for (const fs::path& item : items) {
            const HANDLE handle = CreateFileW(item.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (handle == INVALID_HANDLE_VALUE)
                throw std::system_error(int(GetLastError()), std::system_category(), "cannot open " + item.u8string());
            handles.push_back(handle);
        }
    }
    ~HeldOpen() { close(); }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    void close()
    {
        for (const HANDLE handle : handles)
            CloseHandle(handle);
        handles.clear();
    }

private:
    std::vector<HANDLE> handles;
};

// An install that cannot delete what an earlier run left in its folder (another program
// has it open) fails, and leaves the folder marked: once the items are closed, the next
// install empties the folder as its own.
TEST(InstallFault, LeftoversInUse)
{
    TestTree tree;
    const fs::path zip = tree.root() / "KOVA_1.0.zip";
    writeInstallableReleaseZip(zip);
    auto runInstall = [&](unsigned int options) {
        RecordingLogger logger;
        install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), options, logger);
        return logger.lines;
    };
    // A simulated install leaves the whole release there.
    ASSERT_TRUE(completed(runInstall(OPTION_SIMULATE)));
    const fs::path extracted = tree.extractionDir(zip);
    const fs::path mark = extracted / ".kova-extraction";
    const std::string markText = readFile(mark);
    std::vector<fs::path> leftovers;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(extracted)) {
        if (entry.path() != mark)
            leftovers.push_back(entry.path());
    }
    HeldOpen inUse(leftovers);

    const Log interrupted = runInstall(0);

    inUse.close();
    EXPECT_FALSE(completed(interrupted));
    ASSERT_TRUE(fs::is_regular_file(mark)) << "the mark went before what it marks";
    EXPECT_EQ(readFile(mark), markText);
    const Log next = runInstall(0);
    EXPECT_TRUE(completed(next)) << next.back();
    EXPECT_TRUE(fs::exists(tree.gameBinDir() / "d3d11.dll"));
}


// Drive Z:, which shows the host's whole file system, taken from the prefix for the
// object's life. A shell of the host takes it and puts it back when told to, or after a
// minute whatever becomes of this program.
class WithoutDriveZ
{
public:
    WithoutDriveZ()
    {
        fs::create_directories(signals.parent_path());
        if (!fs::create_directory(signals))
            throw std::runtime_error(signals.u8string() + " exists already");
        const std::string script =
            "d=$(dirname \"$1\"); s=$2; [ -L \"$d/z:\" ] && [ ! -e \"$d/z-away\" ] && mv -T \"$d/z:\" \"$d/z-away\""
            " && : >\"$s/taken\"; i=0; while [ ! -e \"$s/done\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done;"
            " [ -L \"$d/z:\" ] || mv -T \"$d/z-away\" \"$d/z:\"; : >\"$s/back\"";
        startOnHost({"/bin/sh", "-c", script, "sh", hostName(L"C:\\"), hostName(signals)});
        if (!waitFor(signals / "taken"))
            throw std::runtime_error("drive Z: could not be taken away");
    }
    ~WithoutDriveZ()
    {
        std::ofstream(signals / "done").close();
        if (waitFor(signals / "back"))
            fs::remove_all(signals);
    }
    WithoutDriveZ(const WithoutDriveZ&) = delete;
    WithoutDriveZ& operator=(const WithoutDriveZ&) = delete;

private:
    // Waits for the file, and then for Wine, which reads its drives again once a second.
    static bool waitFor(const fs::path& file)
    {
        const ULONGLONG deadline = GetTickCount64() + 20000;
        while (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (GetTickCount64() > deadline)
                return false;
            Sleep(10);
        }
        Sleep(1500);
        return true;
    }

    // A new folder of this object's own, the only one it deletes.
    const fs::path signals = L"C:\\windows\\temp\\kova-drive-z-" + std::to_wstring(GetCurrentProcessId()) + L'-'
                             + std::to_wstring(GetTickCount64());
};

// The temporary folder is reached through a link of the host to a folder that no drive
// shows: Windows names such a file \\?\unix\... The release saved into the extraction
// folder and given through another link is found all the same, and nothing there is
// deleted.
TEST(InstallFault, ReleaseInsideAnExtractionFolderOutsideEveryDrive)
{
    TestTree tree;
    const fs::path zip = tree.root() / "KOVA_1.0.zip";
    writeInstallableReleaseZip(zip);
    // A new folder of this run's own: only what the test made is deleted at its end.
    const fs::path outside = L"Z:\\tmp\\kova-outside-" + std::to_wstring(GetCurrentProcessId()) + L'-'
                             + std::to_wstring(GetTickCount64());
    ASSERT_TRUE(fs::create_directory(outside)) << outside << " exists already";
    makeFolderLink(outside, tree.root() / "temp");
    tree.setTempDirVariable((tree.root() / "temp").u8string() + "\\");
    auto runInstall = [&](const fs::path& release, unsigned int options) {
        RecordingLogger logger;
        install(release.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), options, logger);
        return logger.lines;
    };
    ASSERT_TRUE(completed(runInstall(zip, OPTION_SIMULATE)));
    const fs::path extracted = outside / "KOVA_1.0.zip";
    writeFile(extracted / "KOVA" / "a note of the user's.txt", "user's");
    fs::create_directories(extracted / "KOVA" / "sub");
    writeInstallableReleaseZip(extracted / "KOVA" / "sub" / "KOVA_1.0.zip");
    makeFolderLink(extracted / "KOVA" / "sub", tree.root() / "dl");
    const auto before = readTree(outside);

    Log lines;
    {
        WithoutDriveZ hidden;
        lines = runInstall(tree.root() / "dl" / "KOVA_1.0.zip", 0);
    }

    const std::string shown = (tree.root() / "temp" / "KOVA_1.0.zip").u8string();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        LogLine{"error", "Installer failed!: Unable to extract the KOVA ZIP to \"" + shown
                                             + "\": the KOVA ZIP file itself lies there. Move the KOVA ZIP file "
                                               "elsewhere or rename it."}),
              lines.end())
        << lines.back();
    EXPECT_EQ(readTree(outside), before);
    removeTree(outside);
}


// A link of the host that leads nowhere is hidden from Windows programs, and the folder
// that holds it cannot be removed. The install says so in its own words, every time.
TEST(InstallFault, HiddenHostLinkInTheExtractionFolder)
{
    TestTree tree;
    const fs::path zip = tree.root() / "KOVA_1.0.zip";
    writeInstallableReleaseZip(zip);
    const fs::path extracted = tree.extractionDir(zip);
    fs::create_directories(extracted / "KOVA Mod" / "scripts");
    makeFileLink(tree.root() / "nowhere", extracted / "KOVA Mod" / "scripts" / "gone.py");
    ASSERT_TRUE(fs::is_empty(extracted / "KOVA Mod" / "scripts")) << "the link shows";

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        RecordingLogger logger;
        install(zip.u8string(), tree.installDir().u8string(), tree.docsDir().u8string(), 0, logger);

        const std::string lead = "Installer failed!: Unable to extract the KOVA ZIP to \"" + extracted.u8string()
                                 + "\": cannot delete \"";
        const std::string end = ". Move it away or rename the KOVA ZIP file.";
        const auto failure = std::find_if(logger.lines.begin(), logger.lines.end(),
                                          [](const LogLine& line) { return line.level == "error"; });
        ASSERT_NE(failure, logger.lines.end());
        EXPECT_EQ(failure->message.rfind(lead, 0), 0u) << failure->message;
        EXPECT_TRUE(failure->message.size() > lead.size() + end.size()
                    && failure->message.compare(failure->message.size() - end.size(), end.size(), end) == 0)
            << failure->message;
        EXPECT_TRUE(fs::is_directory(extracted / "KOVA Mod" / "scripts"));
    }
}

}
