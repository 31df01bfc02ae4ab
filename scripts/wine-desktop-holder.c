/* The hold of a Wine session (scripts/wine-run.sh) on its desktop:
 *   desktop-holder.exe READY
 * Starts explorer.exe /desktop and waits, without a time limit, until it is ready: the
 * desktop window, the parent of message-only windows and the graphics driver are set up.
 * An explorer that another program started for the desktop just before may manage it
 * instead; ours then ends at once. It writes to READY which driver the desktop has
 * ("driver NAME"), or why it has none ("error TEXT"), and then stays on the desktop:
 * explorer ends the desktop a second after the last other program on it ends, and the next
 * program that needs a window would start another explorer and wait for it 10 s at most.
 * The session ends it. Until explorer is ready it calls nothing that needs the desktop
 * window, which would start an explorer of its own. */

#include <windows.h>

#include <stdio.h>
#include <wchar.h>

/* Wine's name of the desktop window's property that holds the display's GUID, as an atom. */
static const wchar_t guid_property[] = L"__wine_display_device_guid";

/* Whether a program gets its windows: a message-only one, as Qt's event loop makes, and a
 * top-level one, left hidden. */
static void check_windows(wchar_t *text, size_t size)
{
    static const wchar_t *const kinds[2] = {L"message-only", L"top-level"};
    HWND window;
    int i;

    for (i = 0; i < 2; i++) {
        window = i ? CreateWindowExW(0, L"STATIC", NULL, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL,
                                     NULL, NULL, NULL)
                   : CreateWindowExW(0, L"STATIC", NULL, 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
        if (!window) {
            swprintf(text, size, L"error a %ls window could not be created (error %lu)", kinds[i],
                     GetLastError());
            return;
        }
        DestroyWindow(window);
    }
}

/* The driver of the desktop as explorer recorded it under the display's key. */
static void describe_driver(wchar_t *text, size_t size)
{
    HWND desktop = GetDesktopWindow();
    ATOM atom = (ATOM)(ULONG_PTR)GetPropW(desktop, guid_property);
    wchar_t guid[64], key[160], value[512];
    DWORD length = sizeof(value);

    if (!atom || !GlobalGetAtomNameW(atom, guid, ARRAYSIZE(guid))) {
        swprintf(text, size, L"error the desktop window is not explorer's: it names no display");
        return;
    }
    swprintf(key, ARRAYSIZE(key), L"System\\CurrentControlSet\\Control\\Video\\{%ls}\\0000", guid);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"GraphicsDriver", RRF_RT_REG_SZ, NULL, value, &length)
        == ERROR_SUCCESS) {
        swprintf(text, size, L"driver %ls", value);
        check_windows(text, size);
        return;
    }
    length = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"DriverError", RRF_RT_REG_SZ, NULL, value, &length)
        == ERROR_SUCCESS)
        swprintf(text, size, L"error %ls", value);
    else
        swprintf(text, size, L"error explorer recorded neither a driver nor an error");
}

/* Writes the line to the file at once: the script reads it as soon as the file exists. */
static int write_line(const wchar_t *path, const wchar_t *text)
{
    wchar_t partial[MAX_PATH + 8];
    char line[2200];
    FILE *file;

    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, line, sizeof(line), NULL, NULL) <= 0)
        return 0;
    swprintf(partial, ARRAYSIZE(partial), L"%ls.part", path);
    if (!(file = _wfopen(partial, L"wb")))
        return 0;
    fprintf(file, "%s\n", line);
    return fclose(file) == 0 && MoveFileExW(partial, path, MOVEFILE_REPLACE_EXISTING);
}

int wmain(int argc, wchar_t **argv)
{
    wchar_t command[] = L"C:\\windows\\system32\\explorer.exe /desktop";
    wchar_t text[700];
    STARTUPINFOW startup;
    PROCESS_INFORMATION explorer;

    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    if (argc != 2 || wcslen(argv[1]) >= MAX_PATH)
        return 2;
    if (CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &explorer)) {
        /* Idle once it waits for messages, which it does only after it has made the desktop
         * window and the parent of message-only windows; or ended, when another explorer
         * manages the desktop. */
        WaitForInputIdle(explorer.hProcess, INFINITE);
        CloseHandle(explorer.hThread);
        CloseHandle(explorer.hProcess);
        describe_driver(text, ARRAYSIZE(text));
    } else {
        swprintf(text, ARRAYSIZE(text), L"error explorer.exe did not start (error %lu)", GetLastError());
    }
    if (!write_line(argv[1], text))
        return 1;
    Sleep(INFINITE);
    return 0;
}
