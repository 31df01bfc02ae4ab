#include "TestFiles.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kova::test {

// The build passes each fixture's path in UTF-8 with '/' separators.
namespace fixtures {
fs::path plainLibrary() { return fs::u8path(KOVA_FIXTURE_PLAIN_DLL).make_preferred(); }
fs::path reshadeLibrary() { return fs::u8path(KOVA_FIXTURE_RESHADE_DLL).make_preferred(); }
fs::path gshadeLibrary() { return fs::u8path(KOVA_FIXTURE_GSHADE_DLL).make_preferred(); }
fs::path reshadeGShadeLibrary() { return fs::u8path(KOVA_FIXTURE_RESHADE_GSHADE_DLL).make_preferred(); }
fs::path notALibrary() { return fs::u8path(KOVA_FIXTURE_NOT_A_LIBRARY).make_preferred(); }
}

const std::vector<std::string>& requisiteLibraryNames()
{
    static const std::vector<std::string> names = {
        "dbghelp.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll",
        "user32.dll",  "ws2_32.dll",   "dwmapi.dll", "gdi32.dll",
        "dbghelp.dll", "ole32.dll",    "windowscodecs.dll", "D3DCompiler_47.dll",
    };
    return names;
}

void writeFile(const fs::path& file, const std::string& contents)
{
    fs::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << contents;
    if (!stream.flush())
        throw std::runtime_error("cannot write " + file.u8string());
}

std::string readFile(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + file.u8string());
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

std::map<std::string, std::string> readTree(const fs::path& folder)
{
    std::map<std::string, std::string> items;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).generic_u8string();
        if (entry.is_directory())
            items[name + '/'];
        else
            items[name] = readFile(entry.path());
    }
    return items;
}

void writeTree(const fs::path& root, const std::map<std::string, std::string>& items)
{
    for (const auto& [name, contents] : items) {
        if (name.back() == '/')
            fs::create_directories(root / fs::u8path(name));
        else
            writeFile(root / fs::u8path(name), contents);
    }
}

}
