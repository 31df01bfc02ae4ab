// Waits until a program of the Wine session shows a top-level window of the given title,
// then asks that window to close:
//   window-probe.exe [--report-end] TITLE [SECONDS]
// Exits with 0 once the window was asked to close, 1 when none showed within SECONDS, 2 for
// wrong arguments. Without SECONDS it waits as long as it runs: whoever starts it ends it
// when the program whose window it waits for has ended. With --report-end it then waits for
// that program's end and prints its exit code as Windows reports it.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Waits for the program's end and prints its exit code. Wine's server counts a program as
// ended once its Windows side has; its Unix process may still be ending then.
int reportEnd(HANDLE program)
{
    if (!program) {
        std::fprintf(stderr, "the program's end cannot be followed: error %lu\n", GetLastError());
        return 0;
    }
    DWORD code = 0;
    if (WaitForSingleObject(program, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(program, &code)) {
        std::fprintf(stderr, "the program's end cannot be followed: error %lu\n", GetLastError());
        return 0;
    }
    std::printf("ended with exit code %lu\n", code);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const bool reportingEnd = argv && argc > 1 && std::wcscmp(argv[1], L"--report-end") == 0;
    const int first = reportingEnd ? 2 : 1;
    if (!argv || argc < first + 1 || argc > first + 2) {
        std::fprintf(stderr, "usage: window-probe.exe [--report-end] TITLE [SECONDS]\n");
        return 2;
    }
    const std::wstring title = argv[first];
    const bool bounded = argc == first + 2;
    const ULONGLONG seconds = bounded ? std::wcstoull(argv[first + 1], nullptr, 10) : 0;
    const ULONGLONG deadline = GetTickCount64() + seconds * 1000;
    while (true) {
        HWND window = FindWindowW(nullptr, title.c_str());
        if (window && IsWindowVisible(window)) {
            // The program is opened before its window is asked to close, so that its end
            // cannot come first.
            HANDLE program = nullptr;
            DWORD id = 0;
            if (reportingEnd && GetWindowThreadProcessId(window, &id))
                program = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
            std::printf("shown: %ls\n", title.c_str());
            std::fflush(stdout);
            PostMessageW(window, WM_CLOSE, 0, 0);
            return reportingEnd ? reportEnd(program) : 0;
        }
        if (bounded && GetTickCount64() > deadline) {
            std::fprintf(stderr, "no window \"%ls\" showed within %llu s\n", title.c_str(), seconds);
            return 1;
        }
        Sleep(100);
    }
}
