/*
 * Finds, reads and answers the program's windows from a thread other than the window thread. Every
 * lookup enumerates the visible dialog-class top-level windows of that thread. It tells the main
 * dialog (which has control 1000) apart from message boxes (a 0xFFFF text and no control 1000).
 * Every wait polls every 10 ms until a condition holds or a timeout passes. RunWithDriver ties it
 * together: the calling thread runs the modal code while a second thread drives it, and a 20 s
 * guard after the driver finishes keeps a lingering dialog from hanging the run. The file also
 * captures a window's picture through a Unix tool and turns bitmaps and PNG files into 0xRRGGBB
 * pixels.
 */
#include "tests/ui/window_driver.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "platform/win32/image.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace tessaly::test {

namespace {

bool IsDialogClass(HWND window) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    // "#32770" is the class name of system dialogs, which both the main dialog and message boxes
    // use.
    return std::wstring(name) == L"#32770";
}

}  // namespace

// The captureless lambda converts to the callback EnumThreadWindows needs; the result vector
// travels through the LPARAM.
std::vector<HWND> WindowDriver::Dialogs() const {
    std::vector<HWND> found;
    ::EnumThreadWindows(
        m_thread,
        [](HWND window, LPARAM list) -> BOOL {
            if (IsDialogClass(window) && ::IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

bool WindowDriver::MainDialogExists() const {
    for (HWND dialog : Dialogs()) {
        if (::GetDlgItem(dialog, 1000) != nullptr) return true;
    }
    return false;
}

// The first wait (10 s by default) lets the answered box disappear so it is not counted. The
// second keeps the largest count seen until no main dialog remains, and the count is returned even
// if the timeout passes first.
size_t WindowDriver::BoxesUntilTheDialogEnds(std::chrono::milliseconds timeout) const {
    WaitUntil([&] { return Boxes().empty(); });
    size_t most = 0;
    WaitUntil(
        [&] {
            most = std::max(most, Boxes().size());
            return !MainDialogExists();
        },
        timeout);
    return most;
}

HWND WindowDriver::WaitForMainDialog(std::chrono::milliseconds timeout) const {
    HWND main = nullptr;
    WaitUntil(
        [&] {
            for (HWND dialog : Dialogs()) {
                // If more than one dialog matches, the last one enumerated is kept.
                if (::GetDlgItem(dialog, 1000) != nullptr) main = dialog;
            }
            return main != nullptr;
        },
        timeout);
    return main;
}

std::vector<HWND> WindowDriver::Boxes() const {
    // A box is known by its message text (static 0xFFFF), not by a missing progress bar: the main
    // dialog, destroyed between the listing and this test, has no children at all and would count.
    std::vector<HWND> boxes;
    for (HWND dialog : Dialogs()) {
        if (::GetDlgItem(dialog, 1000) == nullptr && ::GetDlgItem(dialog, kBoxMessageId) != nullptr)
            boxes.push_back(dialog);
    }
    return boxes;
}

HWND WindowDriver::WaitForBox(std::chrono::milliseconds timeout) const {
    HWND box = nullptr;
    WaitUntil(
        [&] {
            const std::vector<HWND> boxes = Boxes();
            // With several boxes, the first one enumerated is taken; the result is null when the
            // wait times out.
            box = boxes.empty() ? nullptr : boxes.front();
            return box != nullptr;
        },
        timeout);
    return box;
}

std::wstring WindowDriver::Text(HWND window) {
    // Zero-initialised, so a failed read gives an empty text; longer texts are cut at 1023
    // characters.
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring WindowDriver::ItemText(HWND dialog, int id) {
    wchar_t text[1024] = {};
    ::GetDlgItemTextW(dialog, id, text, 1024);
    return text;
}

// Posted, not sent, so the driver thread does not block while the box runs whatever the click
// starts. The lParam is the button's handle, as a real click passes it.
void WindowDriver::Press(HWND box, int button) {
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(box, button)));
}

HICON WindowDriver::BoxIcon(HWND box) {
    HICON icon = nullptr;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM found) -> BOOL {
            if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
            *reinterpret_cast<HICON*>(found) = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
            // Returning FALSE stops the enumeration at the first icon static.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&icon));
    return icon;
}

bool WindowDriver::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before any sleep, so a condition that already holds returns at once.
    // The last check can run up to one sleep past the deadline.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool RunningUnderWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool SaveWindowPicture(HWND window, const std::string& importTool, const std::string& unixFile, uintmax_t leastBytes) {
    RECT frame{};
    ::GetWindowRect(window, &frame);
    // Builds the capture geometry WxH+X+Y from the frame; e.g. a frame from (100,50) to (900,650)
    // gives 800x600+100+50.
    const std::wstring crop = std::to_wstring(frame.right - frame.left) + L"x" + std::to_wstring(frame.bottom - frame.top) +
                              L"+" + std::to_wstring(frame.left) + L"+" + std::to_wstring(frame.top);
    // start.exe /unix runs the Unix program, and /wait keeps the started process alive until that
    // program ends, so the wait below covers the whole capture.
    std::wstring commandLine = L"start.exe /wait /unix " + WideFromUtf8(importTool) + L" -window root -crop " + crop +
                               L" +repage " + WideFromUtf8(unixFile);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &process))
        return false;
    const bool finished = ::WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    // Starts at 1 so that a failed GetExitCodeProcess still counts as a failure.
    DWORD exitCode = 1;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    std::error_code error;
    // The Unix path is read through drive Z:, which maps the Unix root; e.g. /tmp/a.png becomes
    // Z:/tmp/a.png.
    const uintmax_t bytes = std::filesystem::file_size(PathFromUtf8("Z:" + unixFile), error);
    // A file no larger than leastBytes is taken as a capture with nothing drawn.
    if (finished && exitCode == 0 && !error && bytes > leastBytes) return true;
    std::fprintf(stderr, "screenshot %s: %s, exit code %lu, %ju bytes\n", unixFile.c_str(),
                 finished ? "finished" : "still running", static_cast<unsigned long>(exitCode),
                 error ? uintmax_t{0} : bytes);
    return false;
}

Pixels PixelsOf(HBITMAP bitmap, int width, int height) {
    Pixels pixels;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> bgrx(static_cast<size_t>(width) * static_cast<size_t>(height));
    // The screen DC only supplies a device context for the conversion and is released right after.
    HDC screen = ::GetDC(nullptr);
    const int rows = ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), bgrx.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    // A partial copy returns the empty Pixels (width and height 0) rather than a half-filled
    // picture.
    if (rows != height) return pixels;
    for (uint32_t& p : bgrx) p &= 0xFFFFFF;  // a 32-bit DIB is 0x00RRGGBB
    pixels.width = width;
    pixels.height = height;
    pixels.rgb = std::move(bgrx);
    return pixels;
}

Pixels ReadPictureFile(const std::string& unixFile) {
    std::ifstream in(PathFromUtf8("Z:" + unixFile), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable or empty file gives the empty Pixels.
    if (bytes.empty()) return {};
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block == nullptr) return {};
    std::memcpy(::GlobalLock(block), bytes.data(), bytes.size());
    ::GlobalUnlock(block);
    IStream* stream = nullptr;
    CImage image;
    // With TRUE, the stream owns the block and frees it on Release; the block needs freeing here
    // only when no stream was made.
    if (SUCCEEDED(::CreateStreamOnHGlobal(block, TRUE, &stream))) {
        image.Load(stream);
        stream->Release();
    } else {
        ::GlobalFree(block);
    }
    if (image.IsNull()) return {};
    return PixelsOf(image.GetBitmap(), image.GetWidth(), image.GetHeight());
}

void RunWithDriver(const std::function<void()>& modal, const std::function<void(WindowDriver&)>& drive) {
    std::atomic<bool> modalEnded{false};
    // The driver is bound to this thread, the one that will run the modal dialog.
    WindowDriver driver(::GetCurrentThreadId());
    std::thread driverThread([&] {
        drive(driver);
        // A failed ASSERT inside drive only returns from drive, possibly leaving the dialog up; in
        // that case this wait runs out.
        if (!WindowDriver::WaitUntil([&] { return modalEnded.load(); }, 20s)) {
            std::fprintf(stderr, "The dialog did not end; giving up.\n");
            std::fflush(stderr);
            // Ends the process without unwinding, because the window thread is still inside modal
            // and the join would never return.
            std::_Exit(3);
        }
    });
    modal();
    // Set only after modal returns; this is what releases the driver thread's final wait.
    modalEnded = true;
    driverThread.join();
}

}  // namespace tessaly::test
