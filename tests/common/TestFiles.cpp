/*
 * Gives the tests file helpers that behave alike on POSIX and on Windows, where under Wine links
 * and deletions are handed to the host. Under Wine, hostName maps a Windows path to the host's
 * path through Wine's kernel32 export. startOnHost launches a host program from a quoted command
 * line. runOnHost builds on both and waits for an exit status that a shell writes into the prefix.
 * makeFolderLink, makeFileLink and removeTree use that route under Wine and the system API on
 * Windows. inDisposablePrefix guards machine-wide changes by checking WINEPREFIX and drive C:
 * against the build's prefix.
 */
#include "TestFiles.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace kova::test {

#ifdef _WIN32
namespace {

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
// Older headers may lack this flag; it lets links be made without elevated rights where the system
// permits it.
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

DWORD attributesOf(const fs::path& path)
{
    return GetFileAttributesW(path.c_str());
}

// One argument of a command line as CommandLineToArgvW splits it.
std::wstring quotedArgument(const std::string& argument)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : fs::u8path(argument).wstring()) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and one more escapes the quote; elsewhere they
        // stand as they are, so a"b becomes a\"b.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L'"';
}

// Runs a program of the host under Wine and waits for its end. Wine hands out no
// process handle to wait on for a host program, so the host's shell reports the exit
// status in a file of its own. That file lies in the prefix, since a Windows process ID
// is unique only in its own Wine session, and its name also holds the time of the run:
// a report that an earlier, killed process left cannot pass for this run's.
void runOnHost(const std::vector<std::string>& command)
{
    // Together with the process ID and tick count, the counter keeps two runs within one tick
    // apart.
    static unsigned runs = 0;
    const fs::path reportFolder = L"C:\\windows\\temp\\kova-host-runs";
    fs::create_directories(reportFolder);
    const fs::path reportFile = reportFolder
                                / (std::to_string(GetCurrentProcessId()) + '-' + std::to_string(++runs) + '-'
                                   + std::to_string(GetTickCount64()));
    const std::string report = hostName(reportFile);
    // The shell gets the report path as $0 and the command as $@. The status goes to a .part file
    // that is then renamed into place, so the poll below never sees half a report.
    std::vector<std::string> arguments = {"/bin/sh", "-c", "\"$@\"; echo $? >\"$0.part\" && mv \"$0.part\" \"$0\"",
                                          report};
    arguments.insert(arguments.end(), command.begin(), command.end());
    startOnHost(arguments);

    // Polls every 2 ms for at most 60 s; if no report appears by then, it raises.
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (attributesOf(reportFile) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount64() > deadline)
            throw std::runtime_error(command[0] + " of the host did not finish");
        Sleep(2);
    }
    const std::string status = readFile(reportFile);
    fs::remove(reportFile);
    // Anything but the exact text "0\n", such as "1\n", counts as a failure; the message names the
    // command's last argument.
    if (status != "0\n")
        throw std::runtime_error(command[0] + " of the host failed for " + command.back());
}

void makeLink(const fs::path& target, const fs::path& link, DWORD flags)
{
    // A call that reports success but leaves no reparse point at link also raises.
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
        || !isLink(link))
        throw std::system_error(int(GetLastError()), std::system_category(), "cannot link " + link.u8string());
}

}
#endif

#ifdef _WIN32
std::string hostName(const fs::path& path)
{
    using UnixFileName = char*(CDECL*)(const WCHAR*);
    // Looked up once; on Windows the export is missing, the pointer is null and every call raises.
    static const auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    char* name = unixFileName ? unixFileName(path.c_str()) : nullptr;
    if (!name)
        throw std::runtime_error("no host name for " + path.u8string());
    std::string text(name);
    // The returned name is copied, then freed from the process heap.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

void startOnHost(const std::vector<std::string>& command)
{
    std::wstring line;
    for (const std::string& argument : command)
        line += (line.empty() ? L"" : L" ") + quotedArgument(argument);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        throw std::system_error(int(GetLastError()), std::system_category(), "cannot start " + command[0]);
    // Both handles are closed at once, since the caller does not wait for the program here.
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
}
#endif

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
    // trunc replaces any earlier contents; binary keeps "\n" from becoming "\r\n" on Windows.
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << contents;
    // A failed open leaves the stream failed too, so this single check covers both opening and
    // writing.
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
        // Names are relative to folder with '/' separators on both builds, e.g. "KOVA
        // Mod/scripts".
        const std::string name = entry.path().lexically_relative(folder).generic_u8string();
        // A folder becomes an empty entry under its name plus '/', which writeTree reads back as a
        // folder.
        if (entry.is_directory())
            items[name + '/'];
        else if (entry.is_regular_file())
            items[name] = readFile(entry.path());
        else
            items[name] = "<neither a file nor a folder>";  // a pipe is never opened
    }
    return items;
}

void writeTree(const fs::path& root, const std::map<std::string, std::string>& items)
{
    for (const auto& [name, contents] : items) {
        // A trailing '/' marks a folder, as readTree writes it; writeFile makes any missing parent
        // folders.
        if (name.back() == '/')
            fs::create_directories(root / fs::u8path(name));
        else
            writeFile(root / fs::u8path(name), contents);
    }
}

fs::path native(const std::string& generic)
{
    return fs::u8path(generic).make_preferred();
}

bool isWine()
{
#ifdef _WIN32
    // Wine's ntdll exports wine_get_version and the Windows one does not; the answer is cached on
    // the first call.
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr;
    return wine;
#else
    return false;
#endif
}

#ifdef _WIN32
bool inDisposablePrefix(std::string& reason)
{
    if (!isWine()) {
        reason = "this is not Wine";
        return false;
    }
    const std::string prefix = KOVA_TEST_WINE_PREFIX;
    std::string variable = "(not set)";
    wchar_t buffer[4096] = {};
    const DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", buffer, DWORD(std::size(buffer)));
    // A value that does not fit makes the call return the size it needs rather than a length below
    // the buffer's, and it is then treated as not set.
    if (length > 0 && length < std::size(buffer))
        variable = fs::path(buffer).u8string();
    if (variable != prefix) {
        reason = "WINEPREFIX is " + variable;
        return false;
    }
    // The drive C: that the program sees must be that prefix's own.
    const std::string driveC = hostName(L"C:\\");
    // Wine may name drive C: through dosdevices or drive_c; with prefix /b/wp, "/b/wp/drive_c/"
    // passes.
    if (driveC != prefix + "/dosdevices/c:/" && driveC != prefix + "/drive_c/") {
        reason = "drive C: is " + driveC;
        return false;
    }
    return true;
}

std::string disposablePrefixRefusal(const std::string& reason)
{
    return "Refusing to run: these tests create and delete the game's folders on drive C:, the "
           "user's Documents\\Electronic Arts, libraries of system32 and everything on drives D: "
           "to H:. They run only under Wine in the build folder's prefix "
           KOVA_TEST_WINE_PREFIX ", through CTest; here " + reason + ". Nothing was changed.";
}

void requireDisposablePrefix()
{
    std::string reason;
    if (!inDisposablePrefix(reason))
        throw std::runtime_error(disposablePrefixRefusal(reason));
}
#endif

bool isLink(const fs::path& path)
{
#ifdef _WIN32
    const DWORD attributes = attributesOf(path);
    // Any reparse point counts, not only symbolic links.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
#endif
}

bool isLinkTo(const fs::path& link, const fs::path& target)
{
#ifdef _WIN32
    // mingw reads no link targets; the link leads to target when both name one item.
    std::error_code error;
    // An error, such as a missing target, makes equivalent return false.
    return isLink(link) && fs::equivalent(link, target, error);
#else
    std::error_code error;
    // The stored target text must match exactly, so a relative target never equals an absolute
    // path.
    return isLink(link) && fs::read_symlink(link, error) == target;
#endif
}

void makeFolderLink(const fs::path& target, const fs::path& link)
{
#ifdef _WIN32
    if (isWine())
        runOnHost({"/bin/ln", "-s", hostName(target), hostName(link)});
    else
        makeLink(target, link, SYMBOLIC_LINK_FLAG_DIRECTORY);
#else
    fs::create_directory_symlink(target, link);
#endif
}

bool fileLinksShow()
{
    return !isWine();
}

bool folderLinksAreRemovable()
{
    return !isWine();
}

bool folderLinksMoveAsLinks()
{
    return !isWine();
}

void makeFileLink(const fs::path& target, const fs::path& link)
{
#ifdef _WIN32
    if (isWine())
        runOnHost({"/bin/ln", "-s", hostName(target), hostName(link)});
    else
        makeLink(target, link, 0);
#else
    fs::create_symlink(target, link);
#endif
}

void removeTree(const fs::path& path)
{
#ifdef _WIN32
    if (isWine()) {
        runOnHost({"/bin/rm", "-rf", hostName(path)});
        return;
    }
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // The read-only attribute is cleared first, since DeleteFileW fails on a read-only file.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    // A reparse point is not entered, so a link is deleted as a link and its target stays.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(path))
            removeTree(entry.path());
    }
    // A link to a folder carries the directory attribute too and goes through RemoveDirectoryW,
    // which deletes the link, not its target.
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                                 : DeleteFileW(path.c_str());
    if (!removed)
        throw std::system_error(int(GetLastError()), std::system_category(), "cannot delete " + path.u8string());
#else
    fs::remove_all(path);
#endif
}

}
