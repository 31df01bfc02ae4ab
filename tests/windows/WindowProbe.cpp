// Waits until a program of the Wine session shows a top-level window of the given title,
// then asks that window to close:
//   window-probe.exe TITLE [SECONDS]
// Exits with 0 once the window was asked to close, 1 when none showed within SECONDS, 2 for
// wrong arguments. Without SECONDS it waits as long as it runs: whoever starts it ends it
// when the program whose window it waits for has ended.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: window-probe.exe TITLE [SECONDS]\n");
        return 2;
    }
    const std::wstring title = argv[1];
    const bool bounded = argc == 3;
    const ULONGLONG seconds = bounded ? std::wcstoull(argv[2], nullptr, 10) : 0;
    const ULONGLONG deadline = GetTickCount64() + seconds * 1000;
    while (true) {
        HWND window = FindWindowW(nullptr, title.c_str());
        if (window && IsWindowVisible(window)) {
            std::printf("shown: %ls\n", title.c_str());
            std::fflush(stdout);
            PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        if (bounded && GetTickCount64() > deadline) {
            std::fprintf(stderr, "no window \"%ls\" showed within %llu s\n", title.c_str(), seconds);
            return 1;
        }
        Sleep(100);
    }
}
