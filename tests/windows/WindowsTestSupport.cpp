#include "WindowsTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <process.h>

namespace fs = std::filesystem;

namespace kova::test {

namespace {

// The build passes the fixtures' POSIX paths; Wine shows the POSIX root as drive Z:.
fs::path fromBuildTree(const char* posixPath)
{
    return fs::u8path(std::string("Z:") + posixPath).make_preferred();
}

}

namespace fixtures {
fs::path plainLibrary() { return fromBuildTree(KOVA_FIXTURE_PLAIN_DLL); }
fs::path reshadeLibrary() { return fromBuildTree(KOVA_FIXTURE_RESHADE_DLL); }
fs::path gshadeLibrary() { return fromBuildTree(KOVA_FIXTURE_GSHADE_DLL); }
fs::path reshadeGShadeLibrary() { return fromBuildTree(KOVA_FIXTURE_RESHADE_GSHADE_DLL); }
fs::path notALibrary() { return fromBuildTree(KOVA_FIXTURE_NOT_A_LIBRARY); }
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

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

TempFolder::TempFolder()
{
    const std::string stem = "kova-test-" + std::to_string(_getpid()) + '-';
    for (int attempt = 0;; ++attempt) {
        folder = fs::temp_directory_path() / (stem + std::to_string(attempt));
        if (fs::create_directory(folder))
            return;
    }
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::string TempFolder::text() const
{
    return folder.u8string();
}

MovedAside::MovedAside(fs::path item) : item(std::move(item))
{
    aside = this->item;
    aside += ".moved-aside";
    fs::rename(this->item, aside);
}

MovedAside::~MovedAside()
{
    std::error_code ignored;
    fs::rename(aside, item, ignored);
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
