#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/Install.h"

#include "RecordingLogger.h"
#include "TestTree.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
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

}
