/* Holds a Wine prefix's server and virtual desktop open for a whole test run.
 *
 * Between two test processes there are moments when no program uses the desktop: one second
 * later the server closes it, explorer.exe ends the session, and the next window test has to wait
 * for a new desktop (or meets the old one while it goes). This program is a user of the desktop
 * and the server until its standard input ends: it owns a hidden window and waits, so every test
 * of the run meets the same desktop.
 *
 * Prints "ready" once the desktop is there. Built by scripts/windows-ctest with mingw-w64. */
#include <windows.h>

static DWORD WINAPI EndWhenInputEnds(LPVOID unused) {
    char buffer[64];
    DWORD got = 0;
    (void)unused;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, NULL) && got > 0) {
    }
    ExitProcess(0);
    return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    WNDCLASSA windowClass = {0};
    HWND window;
    DWORD written = 0;
    MSG message;
    (void)previous;
    (void)commandLine;
    (void)show;

    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "TessalyDesktopKeeper";
    if (!RegisterClassA(&windowClass)) return 1;
    /* Never shown: it must not take the focus or appear in screenshots. */
    window = CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, NULL, NULL, instance, NULL);
    if (window == NULL) return 1;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n", 6, &written, NULL)) return 1;
    if (CreateThread(NULL, 0, EndWhenInputEnds, NULL, 0, NULL) == NULL) return 1;
    while (GetMessageA(&message, NULL, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}
