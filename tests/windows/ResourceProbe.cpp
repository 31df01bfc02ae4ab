// Prints the resources of a program or library as Windows reads them:
//   resource-probe.exe FILE
// FILE is taken relative to the working directory. Prints one line each:
//   manifest: TEXT        the application manifest (RT_MANIFEST 1), its lines joined
//   icon groups: N        the icon directories (RT_GROUP_ICON)
//   icon: WxH             the first icon as the shell extracts it (ExtractIconEx)
//   fixed version: A.B.C.D
//   NAME: VALUE           each string of the version information
// A file without a manifest, icon or version information has no such line. Exits with 1
// when the file cannot be loaded, 2 for wrong arguments.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void printManifest(HMODULE module)
{
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!data)
        return;
    std::string text(data, SizeofResource(module, resource));
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    std::printf("manifest: %s\n", text.c_str());
}

BOOL CALLBACK countName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

void printIcons(HMODULE module, const std::wstring& path)
{
    int groups = 0;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14), countName, reinterpret_cast<LONG_PTR>(&groups));
    if (groups == 0)
        return;
    std::printf("icon groups: %d\n", groups);
    HICON icon = nullptr;
    if (ExtractIconExW(path.c_str(), 0, &icon, nullptr, 1) == 0 || !icon)
        return;
    ICONINFO info{};
    BITMAP bitmap{};
    if (GetIconInfo(icon, &info) && GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask,
                                               sizeof bitmap, &bitmap)) {
        std::printf("icon: %ldx%ld\n", bitmap.bmWidth, bitmap.bmHeight);
    }
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

void printVersion(const std::wstring& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    std::vector<char> data(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return;
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        std::printf("fixed version: %lu.%lu.%lu.%lu\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                    LOWORD(fixed->dwFileVersionLS));
    }
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return;
    const WORD* translation = static_cast<const WORD*>(value);
    wchar_t block[64];
    std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        if (VerQueryValueW(data.data(), (block + std::wstring(name)).c_str(), &value, &length))
            std::printf("%ls: %ls\n", name, static_cast<const wchar_t*>(value));
    }
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2) {
        std::fprintf(stderr, "usage: resource-probe.exe FILE\n");
        return 2;
    }
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(argv[1], MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        std::fprintf(stderr, "no path for %ls\n", argv[1]);
        return 1;
    }
    const std::wstring path = full;
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::fprintf(stderr, "cannot load %ls: error %lu\n", path.c_str(), GetLastError());
        return 1;
    }
    printManifest(module);
    printIcons(module, path);
    printVersion(path);
    FreeLibrary(module);
    return 0;
}
