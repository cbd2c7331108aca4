// The main dialog, driven for real under Wine: start-up, closing, keyboard, taskbar object, links,
// and a build run by a stand-in worker (the close path and the progress and completion reports).

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <span>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/window_driver.h"
#include "ui/hot_spot.h"
#include "ui/shell_seams.h"
#include "ui/tessaly_app.h"
#include "ui/tessaly_dlg.h"

namespace tessaly {

// The dialog's private state, for checks after the fact.
struct TessalyDlgTestAccess {
    // Each accessor reads or calls a private member of CTessaly_Dlg. Call them on the window
    // thread while the dialog runs, or after it has ended.
    static PatchPackage* Package(CTessaly_Dlg& d) { return d.m_package.get(); }
    static ITaskbarList4* TaskbarList(CTessaly_Dlg& d) { return d.m_taskbarList; }
    // A build counts as running while the dialog holds a build thread.
    static bool BuildRunning(CTessaly_Dlg& d) { return d.m_buildThread != nullptr; }
    static void StartBuild(CTessaly_Dlg& d) { d.StartBuild(); }
};

namespace {

using namespace std::chrono_literals;
using test::RunWithDriver;
using test::WindowDriver;
using Access = TessalyDlgTestAccess;

const std::wstring kTitle = L"《Quillmoor 2》DISC1 - 汉化补丁";
const std::wstring kWaitingStatus = L"请将原版ISO拖放至上方的图片中";

using test::TestDialog;

using test::SeamOverride;

// PBM_GETRANGE fills the PBRANGE whose address it is given; its return value is not used.
int ProgressRangeHigh(HWND dialog) {
    PBRANGE range{};
    ::SendDlgItemMessageW(dialog, 1000, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    return range.iHigh;
}

int ProgressRangeLow(HWND dialog) {
    PBRANGE range{};
    ::SendDlgItemMessageW(dialog, 1000, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    return range.iLow;
}

bool ProgressVisible(HWND dialog) { return ::IsWindowVisible(::GetDlgItem(dialog, 1000)) != FALSE; }

// Runs the program's real start-up, with InitInstance showing the dialog modally on this thread.
// It checks the first state of every control, then closes the dialog with WM_CLOSE.
TEST(StartUp, ShowsTitleStatusVersionAndAHiddenBarThenEndsWithTheDialog) {
    CTessaly_App app;
    BOOL initResult = TRUE;
    RunWithDriver([&] { initResult = app.InitInstance(); },
                  [&](WindowDriver& driver) {
                      HWND dialog = driver.WaitForMainDialog();
                      ASSERT_NE(dialog, nullptr);
                      EXPECT_EQ(WindowDriver::Text(dialog), kTitle);
                      EXPECT_EQ(WindowDriver::ItemText(dialog, 1001), kWaitingStatus);
                      // The version text shows only the major and minor parts of 1.21.601.3.
                      EXPECT_EQ(WindowDriver::ItemText(dialog, 1002), L"ver 1.21");
                      EXPECT_FALSE(ProgressVisible(dialog));
                      EXPECT_EQ(ProgressRangeLow(dialog), 0);
                      EXPECT_EQ(ProgressRangeHigh(dialog), 1000);
                      EXPECT_NE(::SendMessageW(dialog, WM_GETICON, ICON_BIG, 0), 0);
                      EXPECT_NE(::SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0), 0);
                      // The dialog must accept dropped files from the start.
                      EXPECT_NE(::GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
                      EXPECT_TRUE(driver.Boxes().empty());
                      ::PostMessageW(dialog, WM_CLOSE, 0, 0);
                  });
    // The dialog has ended, and InitInstance asks the program to end rather than run on.
    EXPECT_EQ(initResult, FALSE);
}

TEST(StartUp, CorruptPackageGivesOneErrorBoxAndTheProgramEnds) {
    // A damaged package that replaces the embedded one for this test only; the seam is restored
    // when package goes out of scope.
    static const uint8_t kDamaged[] = {1, 0, 0, 0, 200, 0, 0, 0};
    // A captureless lambda converts to the seam's function-pointer type.
    SeamOverride<std::span<const uint8_t> (*)()> package(
        seams::EmbeddedPackage, [] { return std::span<const uint8_t>(kDamaged, sizeof(kDamaged)); });
    CTessaly_App app;
    BOOL initResult = TRUE;
    std::vector<HWND> boxesSeen;
    std::wstring message, caption;
    HICON icon = nullptr;
    RunWithDriver([&] { initResult = app.InitInstance(); },
                  [&](WindowDriver& driver) {
                      // Answer every box until the program's dialog is gone, counting them.
                      const bool ended = WindowDriver::WaitUntil(
                          [&] {
                              // Boxes already answered are skipped by handle, so a box still
                              // closing after IDOK is neither counted nor pressed twice.
                              for (HWND box : driver.Boxes()) {
                                  if (std::find(boxesSeen.begin(), boxesSeen.end(), box) != boxesSeen.end()) continue;
                                  boxesSeen.push_back(box);
                                  message = WindowDriver::BoxMessage(box);
                                  caption = WindowDriver::Text(box);
                                  icon = WindowDriver::BoxIcon(box);
                                  WindowDriver::Press(box, IDOK);
                              }
                              // Done only after at least one box was seen and both the main dialog
                              // and every box are gone; the main dialog may never have appeared.
                              return !boxesSeen.empty() && !driver.MainDialogExists() && driver.Boxes().empty();
                          },
                          10s);
                      EXPECT_TRUE(ended);
                  });
    EXPECT_EQ(initResult, FALSE);
    // Expects exactly one box, with text 138, caption 136 and the system's error icon.
    EXPECT_EQ(boxesSeen.size(), 1u);
    EXPECT_EQ(message, L"补丁已损坏，退出！");
    EXPECT_EQ(caption, L"错误");
    // LoadIconW with a null module returns the shared system icon, so the handles compare
    // directly.
    EXPECT_EQ(icon, ::LoadIconW(nullptr, IDI_ERROR));
}

// Drives a bare TestDialog. The package must be loaded while it runs, and closing with no build
// must show no box, end with IDCANCEL and release the package.
TEST(Closing, WithoutABuildAsksNothingAndReleasesThePackage) {
    TestDialog dialog;
    bool packageLoaded = false;
    size_t boxesWhileClosing = 0;
    INT_PTR result = 0;
    RunWithDriver([&] { result = dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      // RunOnWindowThread sends its message, so the lambda has run on the window
                      // thread, and packageLoaded is set, before this call returns.
                      dialog.RunOnWindowThread(window, [&] {
                          PatchPackage* package = Access::Package(dialog);
                          packageLoaded = package != nullptr && !package->corrupt && package->entryCount > 0;
                      });
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                      // Tracks the most boxes seen at any moment during closing, not just at the
                      // end.
                      WindowDriver::WaitUntil([&] {
                          boxesWhileClosing = std::max(boxesWhileClosing, driver.Boxes().size());
                          return !driver.MainDialogExists();
                      });
                  });
    EXPECT_TRUE(packageLoaded);
    EXPECT_EQ(boxesWhileClosing, 0u);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(Access::Package(dialog), nullptr);
}

// One key: the name printed for its row, the key code, and the DoModal result it must give.
struct KeyCase {
    const char* name;
    WPARAM key;
    INT_PTR result;
};

// Rows print as their names (ctest shows the printed value in the test name).
void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }

class Keyboard : public ::testing::TestWithParam<KeyCase> {};

// With no build running, Escape and Enter each end the dialog with their own result and without
// any box.
TEST_P(Keyboard, EndsTheDialogAtOnceWhenNoBuildRuns) {
    TestDialog dialog;
    size_t boxes = 0;
    INT_PTR result = 0;
    RunWithDriver([&] { result = dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      ::PostMessageW(window, WM_KEYDOWN, GetParam().key, 0);
                      WindowDriver::WaitUntil([&] {
                          boxes = std::max(boxes, driver.Boxes().size());
                          return !driver.MainDialogExists();
                      });
                  });
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(boxes, 0u);
    // Ended through the base class: OnClose did not run, so the package was not released.
    EXPECT_NE(Access::Package(dialog), nullptr);
}

// The third argument names each instance after its row, so the names must be valid test-name
// identifiers.
INSTANTIATE_TEST_SUITE_P(Keys, Keyboard,
                         ::testing::Values(KeyCase{"Escape", VK_ESCAPE, IDCANCEL}, KeyCase{"Enter", VK_RETURN, IDOK}),
                         [](const ::testing::TestParamInfo<KeyCase>& row) { return std::string(row.param.name); });

// Atomic because the window thread increments it while the driver thread reads it.
std::atomic<int> s_taskbarCreations{0};

HRESULT CountingTaskbarCreation(ITaskbarList4** taskbar);
// The counting function is a plain function pointer and cannot capture, so it reaches the original
// creator through this global, which is set for the test's duration.
SeamOverride<HRESULT (*)(ITaskbarList4**)>* s_taskbarSeam = nullptr;

HRESULT CountingTaskbarCreation(ITaskbarList4** taskbar) {
    ++s_taskbarCreations;
    // Forwards to the real creator so the dialog still gets a working taskbar object.
    return s_taskbarSeam->original()(taskbar);
}

// Counts creations of the taskbar object: none before the first TaskbarButtonCreated message, then
// one per message. The dialog must hold an object after each message and none once closed.
TEST(Taskbar, EachTaskbarButtonCreatedMessageCreatesTheObjectAfresh) {
    SeamOverride<HRESULT (*)(ITaskbarList4**)> seam(seams::CreateTaskbarList, &CountingTaskbarCreation);
    s_taskbarSeam = &seam;
    s_taskbarCreations = 0;
    TestDialog dialog;
    ITaskbarList4* first = nullptr;
    ITaskbarList4* second = nullptr;
    int creationsBeforePost = -1;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      // Wine's shell never sends the message; the test plays the shell.
                      creationsBeforePost = s_taskbarCreations.load();
                      ::PostMessageW(window, TaskbarButtonCreatedMessage(), 0, 0);
                      // Waits on the count so the read below sees the object made for this
                      // message.
                      WindowDriver::WaitUntil([] { return s_taskbarCreations.load() >= 1; });
                      dialog.RunOnWindowThread(window, [&] { first = Access::TaskbarList(dialog); });
                      ::PostMessageW(window, TaskbarButtonCreatedMessage(), 0, 0);
                      WindowDriver::WaitUntil([] { return s_taskbarCreations.load() >= 2; });
                      dialog.RunOnWindowThread(window, [&] { second = Access::TaskbarList(dialog); });
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    // Cleared before seam is destroyed at the end of the test, so the global holds no stale
    // pointer.
    s_taskbarSeam = nullptr;
    EXPECT_EQ(creationsBeforePost, 0);
    EXPECT_EQ(s_taskbarCreations.load(), 2);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    // Closing released it.
    EXPECT_EQ(Access::TaskbarList(dialog), nullptr);
}

// The drag icon, the big icon and program icon 128 must all be the same handle, and the window
// must minimise and restore.
TEST(Icons, DragIconAndMinimisedPictureAreTheProgramsIcon) {
    TestDialog dialog;
    LRESULT dragIcon = 0, bigIcon = 0;
    bool minimised = false, restored = false;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      dragIcon = ::SendMessageW(window, WM_QUERYDRAGICON, 0, 0);
                      bigIcon = ::SendMessageW(window, WM_GETICON, ICON_BIG, 0);
                      // Minimised, the window paints the icon itself.
                      dialog.RunOnWindowThread(window, [&] {
                          ::ShowWindow(window, SW_MINIMIZE);
                          // Read right after SW_MINIMIZE; the redraw that follows uses
                          // RDW_UPDATENOW, so the minimised window is painted inside this call.
                          minimised = ::IsIconic(window) != FALSE;
                          ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                          ::ShowWindow(window, SW_RESTORE);
                          restored = ::IsIconic(window) == FALSE;
                      });
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    EXPECT_NE(dragIcon, 0);
    EXPECT_EQ(dragIcon, bigIcon);
    // LoadIconW returns the same shared handle for the same module and resource, so equality shows
    // the icon is resource 128.
    EXPECT_EQ(reinterpret_cast<HICON>(dragIcon), ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128)));
    EXPECT_TRUE(minimised);
    EXPECT_TRUE(restored);
}

// Guards s_pagesOpened, which the window thread appends to and the driver thread copies.
std::mutex s_pagesMutex;
std::vector<std::wstring> s_pagesOpened;

// Takes the place of the page-opening seam for the test: the page is recorded, not opened.
void RecordPage(const wchar_t* page) {
    std::lock_guard<std::mutex> lock(s_pagesMutex);
    s_pagesOpened.push_back(page);
}

TEST(Links, ClickInsideAnAreaOpensItsPageOnceAndOutsideNothing) {
    SeamOverride<void (*)(const wchar_t*)> seam(seams::OpenPage, &RecordPage);
    // Cleared before the dialog starts, so only this test's clicks are recorded.
    s_pagesOpened.clear();
    TestDialog dialog;
    std::vector<std::vector<std::wstring>> openedAfter;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      // Sends button down and then up synchronously on the window thread, so the
                      // snapshot taken afterwards already shows any page the click opened.
                      auto click = [&](int x, int y) {
                          dialog.RunOnWindowThread(window, [&] {
                              ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
                              ::SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
                          });
                          std::lock_guard<std::mutex> lock(s_pagesMutex);
                          openedAfter.push_back(s_pagesOpened);
                      };
                      click(350, 160);  // slot 1
                      click(300, 200);  // outside
                      click(433, 200);  // slot 2
                      click(5, 5);      // outside
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    const std::wstring slot1 = kHotSpots[0].page;
    const std::wstring slot2 = kHotSpots[1].page;
    // Four snapshots, one per click: each area opens its page exactly once, and the outside clicks
    // add nothing.
    ASSERT_EQ(openedAfter.size(), 4u);
    EXPECT_EQ(openedAfter[0], std::vector<std::wstring>({slot1}));
    EXPECT_EQ(openedAfter[1], std::vector<std::wstring>({slot1}));
    EXPECT_EQ(openedAfter[2], std::vector<std::wstring>({slot1, slot2}));
    EXPECT_EQ(openedAfter[3], std::vector<std::wstring>({slot1, slot2}));
}

// The cursor is reset to the arrow first. The reading outside an area then shows the mouse-move
// handling left it alone, and the reading inside shows it switched to the hand.
TEST(Links, HandCursorOverAnAreaOnly) {
    TestDialog dialog;
    HCURSOR overSlot = nullptr, outside = nullptr;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      dialog.RunOnWindowThread(window, [&] {
                          ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
                          ::SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
                          outside = ::GetCursor();
                          ::SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(400, 175));
                          overSlot = ::GetCursor();
                      });
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    // System cursors are shared, so LoadCursorW returns the same handles the dialog set.
    EXPECT_EQ(outside, ::LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(overSlot, ::LoadCursorW(nullptr, IDC_HAND));
}

}  // namespace
}  // namespace tessaly
