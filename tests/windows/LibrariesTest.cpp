/*
 * Checks the library helpers against fixture DLLs copied into temporary folders. testLibraryLoad
 * returns true only for error code 0, and must log exactly what expectLoadTest builds for that
 * code. isReShadeLikeInstalledFS names the wrapper it finds in d3d11.dll.
 * enableReshadeLikeCompatiblity moves that file to the wrapper's name plus 64.dll and logs each
 * step. When no wrapper is found it logs nothing and changes nothing, and under simulate it only
 * logs.
 */
#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/Libraries.h"

#include "LibraryLogLines.h"
#include "RecordingLogger.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace kova::test;

namespace {

// One load case. The name also serves as the gtest parameter name.
struct LoadCase
{
    const char* name;
    fs::path (*library)();   // copied to the file below the test's folder; null: no file
    const char* file;
    std::uint32_t errorCode; // 0: loads
};

class TestLibraryLoad : public testing::TestWithParam<LoadCase>
{
};

TEST_P(TestLibraryLoad, LogsTheAttemptAndTheSystemsErrorCode)
{
    const LoadCase& c = GetParam();
    TempFolder temp;
    // Each file starts with a backslash, so it joins the temp folder text directly.
    const std::string library = temp.text() + c.file;
    if (c.library) {
        fs::create_directories(fs::u8path(library).parent_path());
        fs::copy_file(c.library(), fs::u8path(library));
    }

    RecordingLogger logger;
    // The call returns true exactly for the case whose expected code is 0.
    EXPECT_EQ(testLibraryLoad(logger, fs::u8path(library)), c.errorCode == 0);

    Log expected;
    expectLoadTest(expected, fs::u8path(library), c.errorCode);
    EXPECT_EQ(logger.lines, expected);
}

// 126 is ERROR_MOD_NOT_FOUND, 193 ERROR_BAD_EXE_FORMAT.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestLibraryLoad,
    testing::Values(
        LoadCase{"Library", fixtures::plainLibrary, "\\Game\\Bin\\d3d11.dll", 0},
        LoadCase{"NotALibrary", fixtures::notALibrary, "\\Game\\Bin\\d3d11.dll", 193},
        LoadCase{"MissingFile", nullptr, "\\no such folder\\d3d11.dll", 126},
        LoadCase{"FolderNamedOutsideAscii", fixtures::plainLibrary,
                 "\\G\xC3\xA4mes\\The Sims 4\\Game\\Bin\\d3d11.dll", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// One wrapper case. The index selects the expected RESHADE_LIKE_LIBRARIES entry.
struct WrapperCase
{
    const char* name;
    fs::path (*library)();    // null: no d3d11.dll in the folder
    int wrapper;              // index into RESHADE_LIKE_LIBRARIES, -1 for none
};

class ReshadeLike : public testing::TestWithParam<WrapperCase>
{
};

TEST_P(ReshadeLike, DetectsByExportAndMovesAside)
{
    const WrapperCase& c = GetParam();
    TempFolder temp;
    const std::string folder = temp.text() + "\\The Sims 4\\Game\\Bin";
    fs::create_directories(fs::u8path(folder));
    if (c.library)
        fs::copy_file(c.library(), fs::u8path(folder + "\\d3d11.dll"));
    // A library moved aside by an earlier install is replaced.
    writeFile(fs::u8path(folder + "\\GShade64.dll"), "earlier");

    // EXPECT_EQ compares these char pointers by address, so the result must be the table entry's
    // own name pointer.
    const char* detected = isReShadeLikeInstalledFS(fs::u8path(folder));
    if (c.wrapper < 0)
        EXPECT_EQ(detected, nullptr);
    else
        EXPECT_EQ(detected, RESHADE_LIKE_LIBRARIES[c.wrapper].name);

    const auto before = readTree(fs::u8path(folder));
    RecordingLogger logger;
    enableReshadeLikeCompatiblity(fs::u8path(folder), 0, logger);

    if (c.wrapper < 0) {
        EXPECT_TRUE(logger.lines.empty());
        EXPECT_EQ(readTree(fs::u8path(folder)), before);
        return;
    }
    const std::string name = RESHADE_LIKE_LIBRARIES[c.wrapper].name;
    const std::string aside = folder + "\\" + name + "64.dll";
    Log expected = {{"info", name + " detected. Moving and renaming DLL for KOVA compatibility..."},
                    {"info", "Moving " + quoted(folder + "\\d3d11.dll") + " to " + quoted(aside)}};
    // Only the GShade name clashes with the GShade64.dll written above, so only that case warns
    // about replacing; ReShade moves to a free name.
    if (name == "GShade")
        expected.push_back({"warn", "Replacing file " + quoted(aside) + "..."});
    EXPECT_EQ(logger.lines, expected);
    EXPECT_FALSE(fs::exists(fs::u8path(folder + "\\d3d11.dll")));
    // The moved file holds the fixture's bytes, not the placeholder written earlier.
    EXPECT_EQ(readFile(fs::u8path(aside)), readFile(c.library()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReshadeLike,
    testing::Values(WrapperCase{"NoLibrary", nullptr, -1},
                    WrapperCase{"NeitherExport", fixtures::plainLibrary, -1},
                    WrapperCase{"NotALibrary", fixtures::notALibrary, -1},
                    WrapperCase{"ReShade", fixtures::reshadeLibrary, 0},
                    WrapperCase{"GShade", fixtures::gshadeLibrary, 1},
                    WrapperCase{"BothCountAsReShade", fixtures::reshadeGShadeLibrary, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReshadeLike, SimulatedMoveLeavesTheWrapperInPlace)
{
    TempFolder temp;
    const std::string folder = temp.text() + "\\The Sims 4\\Game\\Bin";
    fs::create_directories(fs::u8path(folder));
    fs::copy_file(fixtures::gshadeLibrary(), fs::u8path(folder + "\\d3d11.dll"));
    const auto before = readTree(fs::u8path(folder));

    RecordingLogger logger;
    enableReshadeLikeCompatiblity(fs::u8path(folder), OPTION_SIMULATE, logger);

    // No GShade64.dll exists in this folder, so there is no replace warning. Only the detection,
    // the move and the two skipped filesystem calls are logged.
    EXPECT_EQ(logger.lines,
              (Log{{"info", "GShade detected. Moving and renaming DLL for KOVA compatibility..."},
                   {"info", "Moving " + quoted(folder + "\\d3d11.dll") + " to " + quoted(folder + "\\GShade64.dll")},
                   {"debug", "Simulate: std::filesystem::create_directories"},
                   {"debug", "Simulate: std::filesystem::rename"}}));
    EXPECT_EQ(readTree(fs::u8path(folder)), before);
}

}
