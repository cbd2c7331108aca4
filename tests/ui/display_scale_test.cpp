// The window at the display scale of the Wine prefix it runs in (scripts/wine-scaled-run makes one
// per scale and names it in TESSALY_DISPLAY_DPI): the picture fills the window, a link area reacts
// exactly where it is drawn, and the bar, status line and version label sit on the picture's
// bottom band as they do at 100 %. The window's screenshot stays in the build folder.

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/ui/window_driver.h"
#include "ui/hot_spot.h"
#include "ui/picture_placement.h"
#include "ui/shell_seams.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using test::RunWithDriver;
using test::SeamOverride;
using test::TestDialog;
using test::WindowDriver;

constexpr uintmax_t kDrawnWindowBytes = 20000;
constexpr double kMostBackgroundShare = 0.06;  // 100 % shows 4.4 %: the strip and the status band
constexpr uint32_t kSlot1Colour = 0xE76F51;
// A point well inside slot 1 and clear of its label, in the picture's own pixels.
constexpr int32_t kSlot1X = 362;
constexpr int32_t kSlot1Y = 150;
// The 100 % layout: dialog units at base units 7 x 14.
constexpr double kDesignPixelsPerUnitX = 7.0 / 4;
constexpr double kDesignPixelsPerUnitY = 14.0 / 8;
constexpr double kLayoutTolerance = 0.02;  // of the picture's size

std::mutex s_pagesMutex;
std::vector<std::wstring> s_pagesOpened;

void RecordPage(const wchar_t* page) {
    std::lock_guard<std::mutex> lock(s_pagesMutex);
    s_pagesOpened.push_back(page);
}

size_t PagesOpened() {
    std::lock_guard<std::mutex> lock(s_pagesMutex);
    return s_pagesOpened.size();
}

// Plain dark ground (the scene around the areas and the areas' shadow): more blue than red.
bool IsDarkGround(uint32_t rgb) { return (rgb & 0xFF) > (rgb >> 16); }

struct Placed {
    const char* name;
    int id;
    double unitsX;  // where the control's top-left corner is in dialog units
    double unitsY;
};

const Placed kControls[] = {
    {"progress bar", 1000, 14, 243},
    {"status line", 1001, 5, 274},
    {"version label", 1002, 365, 275},
};

TEST(DisplayScale, PictureFillsTheWindowAndASlotReactsWhereItIsDrawn) {
    const char* wanted = std::getenv("TESSALY_DISPLAY_DPI");
    if (wanted == nullptr || !test::RunningUnderWine())
        GTEST_SKIP() << "runs in a Wine prefix of its own per display scale (scripts/wine-scaled-run)";
    const int dpi = std::atoi(wanted);
    const std::string shot = std::string(TESSALY_SHOT_FOLDER) + "/tessaly-window-" + std::to_string(dpi) + "dpi.png";

    SeamOverride<void (*)(const wchar_t*)> seam(seams::OpenPage, &RecordPage);
    s_pagesOpened.clear();
    TestDialog dialog;
    int shownDpi = 0;
    RECT client{}, frame{};
    POINT clientOrigin{};
    RECT controls[std::size(kControls)] = {};
    bool taken = false;
    test::Pixels window;
    POINT inside{}, outside{};
    size_t openedByInside = 0, openedByOutside = 0;
    HCURSOR cursorInside = nullptr, cursorOutside = nullptr;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND handle = driver.WaitForMainDialog();
                      ASSERT_NE(handle, nullptr);
                      HDC dc = ::GetDC(handle);
                      shownDpi = ::GetDeviceCaps(dc, LOGPIXELSY);
                      ::ReleaseDC(handle, dc);
                      ::GetClientRect(handle, &client);
                      ::ClientToScreen(handle, &clientOrigin);
                      ::GetWindowRect(handle, &frame);
                      for (size_t i = 0; i < std::size(kControls); ++i) {
                          ::GetWindowRect(::GetDlgItem(handle, kControls[i].id), &controls[i]);
                          ::MapWindowPoints(nullptr, handle, reinterpret_cast<POINT*>(&controls[i]), 2);
                      }
                      std::filesystem::remove(PathFromUtf8("Z:" + shot));
                      taken = WindowDriver::WaitUntil(
                          [&] {
                              std::this_thread::sleep_for(500ms);
                              return test::SaveWindowPicture(handle, TESSALY_IMPORT_TOOL, shot, kDrawnWindowBytes);
                          },
                          15s);
                      // The picture is written by another process: read it once it is whole.
                      WindowDriver::WaitUntil(
                          [&] {
                              window = test::ReadPictureFile(shot);
                              return window.width == frame.right - frame.left;
                          },
                          5s);
                      if (!taken || window.width != frame.right - frame.left) {
                          ::PostMessageW(handle, WM_CLOSE, 0, 0);
                          return;
                      }
                      // Slot 1's point where it is drawn, then up its column to the first pixel of
                      // the ground above the area, and past the blend of the two.
                      const PixelSize drawn = DrawnPictureSize(client.right, client.bottom);
                      const int dx = clientOrigin.x - frame.left, dy = clientOrigin.y - frame.top;
                      inside = {static_cast<LONG>((2 * kSlot1X + 1) * drawn.width / (2 * kPictureWidth)),
                                static_cast<LONG>((2 * kSlot1Y + 1) * drawn.height / (2 * kPictureHeight))};
                      int y = inside.y;
                      while (y > 0 && !IsDarkGround(window.At(dx + inside.x, dy + y))) --y;
                      const int blend = (drawn.height + kPictureHeight - 1) / kPictureHeight + 1;
                      outside = {inside.x, y - blend};
                      auto at = [&](POINT p, size_t* opened, HCURSOR* cursor) {
                          dialog.RunOnWindowThread(handle, [&] {
                              ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
                              ::SendMessageW(handle, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
                              *cursor = ::GetCursor();
                              ::SendMessageW(handle, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
                              ::SendMessageW(handle, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
                          });
                          *opened = PagesOpened();
                      };
                      at(inside, &openedByInside, &cursorInside);
                      at(outside, &openedByOutside, &cursorOutside);
                      ::PostMessageW(handle, WM_CLOSE, 0, 0);
                  });
    ASSERT_EQ(shownDpi, dpi) << "the prefix's display scale";
    ASSERT_TRUE(taken) << shot;
    ASSERT_EQ(window.width, frame.right - frame.left) << shot;

    // The share of the client area that shows the dialog's plain background.
    const int dx = clientOrigin.x - frame.left, dy = clientOrigin.y - frame.top;
    const uint32_t face = ::GetSysColor(COLOR_BTNFACE);
    const uint32_t faceRgb = (face & 0xFF) << 16 | (face & 0xFF00) | (face >> 16 & 0xFF);
    long background = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) background += window.At(dx + x, dy + y) == faceRgb;
    const double share = static_cast<double>(background) / (static_cast<double>(client.right) * client.bottom);
    std::printf("display scale %d DPI: client %ldx%ld, picture drawn at %dx%d, background %.1f %%\n", dpi, client.right,
                client.bottom, DrawnPictureSize(client.right, client.bottom).width,
                DrawnPictureSize(client.right, client.bottom).height, share * 100);
    EXPECT_LE(share, kMostBackgroundShare);

    // What reacts is what the user sees: slot 1's colour under the click inside, the ground outside.
    EXPECT_EQ(window.At(dx + inside.x, dy + inside.y), kSlot1Colour);
    EXPECT_TRUE(IsDarkGround(window.At(dx + outside.x, dy + outside.y)));
    EXPECT_EQ(openedByInside, 1u) << "at (" << inside.x << ", " << inside.y << ")";
    EXPECT_EQ(openedByOutside, 1u) << "at (" << outside.x << ", " << outside.y << ")";
    ASSERT_FALSE(s_pagesOpened.empty());
    EXPECT_EQ(s_pagesOpened[0], kHotSpots[0].page);
    EXPECT_EQ(cursorInside, ::LoadCursorW(nullptr, IDC_HAND));
    EXPECT_EQ(cursorOutside, ::LoadCursorW(nullptr, IDC_ARROW));

    // The controls keep their places on the picture: where the 100 % layout puts them, relative to
    // the picture's size.
    const PixelSize drawn = DrawnPictureSize(client.right, client.bottom);
    for (size_t i = 0; i < std::size(kControls); ++i) {
        const Placed& c = kControls[i];
        EXPECT_NEAR(controls[i].left / static_cast<double>(drawn.width),
                    c.unitsX * kDesignPixelsPerUnitX / kPictureWidth, kLayoutTolerance)
            << c.name;
        EXPECT_NEAR(controls[i].top / static_cast<double>(drawn.height),
                    c.unitsY * kDesignPixelsPerUnitY / kPictureHeight, kLayoutTolerance)
            << c.name;
        EXPECT_LE(controls[i].bottom, client.bottom) << c.name;
        EXPECT_LE(controls[i].right, client.right) << c.name;
    }
}

}  // namespace
}  // namespace tessaly
