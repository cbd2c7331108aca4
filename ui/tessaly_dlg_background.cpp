// The main dialog's background picture and its link areas.

#include <objbase.h>

#include <cstring>

#include "resources/resource.h"
#include "ui/hot_spot.h"
#include "ui/picture_placement.h"
#include "ui/shell_seams.h"
#include "ui/tessaly_dlg.h"

namespace tessaly {

// An earlier picture is destroyed first, so every failure leaves the image empty rather than
// stale. The result is false only for a null image or a resource that cannot be found or loaded; a
// failed allocation or decode still returns true.
bool LoadBackgroundImage(CImage* image) {
    if (image == nullptr) return false;
    if (!image->IsNull()) image->Destroy();

    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(IDB_BACKGROUND), L"PNG");
    if (resource == nullptr) return false;
    HGLOBAL loaded = ::LoadResource(module, resource);
    if (loaded == nullptr) return false;
    const void* bytes = ::LockResource(loaded);
    const DWORD size = ::SizeofResource(module, resource);

    // The decoder reads from a stream; a stream over global memory needs a movable block.
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (block == nullptr) return true;
    if (void* copy = ::GlobalLock(block)) {
        if (bytes != nullptr) std::memcpy(copy, bytes, size);
        ::GlobalUnlock(block);
    }
    IStream* stream = nullptr;
    // FALSE keeps the block owned here, so it can be freed after the stream is released.
    if (SUCCEEDED(::CreateStreamOnHGlobal(block, FALSE, &stream))) {
        image->Load(stream);
        stream->Release();
    }
    ::GlobalFree(block);
    return true;
}

// The target comes from ClientSizeForDpi; at 120 DPI that is (753·120·2 + 96) / 192 = 941 by
// (497·120·2 + 96) / 192 = 621.
void CTessaly_Dlg::FitToDisplayScale() {
    HDC screen = ::GetDC(m_hWnd);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, screen);
    const PixelSize target = ClientSizeForDpi(dpi);
    RECT client{};
    GetClientRect(&client);
    // A client area with no width or height gives nothing to scale the controls from.
    if (client.right <= 0 || client.bottom <= 0) return;
    if (client.right == target.width && client.bottom == target.height) return;
    // The controls are laid out in dialog units: each keeps its place and size relative to the
    // client area, which is where they lie on the picture.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        // Each edge is scaled by target over current size; a left edge at 100 in an 860-pixel-wide
        // client area moves to MulDiv(100, 941, 860) = 109.
        const int left = ::MulDiv(r.left, target.width, client.right);
        const int top = ::MulDiv(r.top, target.height, client.bottom);
        const int right = ::MulDiv(r.right, target.width, client.right);
        const int bottom = ::MulDiv(r.bottom, target.height, client.bottom);
        ::SetWindowPos(child, nullptr, left, top, right - left, bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The client size becomes the outer window size for this window's styles, without a menu; the
    // position is kept.
    RECT frame{0, 0, target.width, target.height};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)));
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

PixelSize CTessaly_Dlg::DrawnBackgroundSize() {
    RECT client{};
    GetClientRect(&client);
    return DrawnPictureSize(client.right - client.left, client.bottom - client.top);
}

const HotSpot* CTessaly_Dlg::HotSpotUnder(POINT point) {
    // A point right of or below the drawn picture maps past its last column or row.
    const PicturePoint p = ClientToPicture(DrawnBackgroundSize(), point.x, point.y);
    return HotSpotAt(p.x, p.y);
}

BOOL CTessaly_Dlg::OnEraseBkgnd(HDC dc) {
    // The dialog background is erased first; if that reports nothing erased, the picture is not
    // drawn either.
    if (Default() == 0) return FALSE;
    const int width = m_backgroundImage.GetWidth();
    const int height = m_backgroundImage.GetHeight();
    const PixelSize drawn = DrawnBackgroundSize();
    // Halftone averages the source pixels under each screen pixel (the plain modes drop or repeat
    // them); at 100 % the picture is copied pixel for pixel.
    const int previousMode = ::SetStretchBltMode(dc, HALFTONE);
    // HALFTONE needs the brush origin set after the mode; the origin and mode are restored, so the
    // DC is returned as it came.
    POINT previousOrigin{};
    ::SetBrushOrgEx(dc, 0, 0, &previousOrigin);
    // The whole picture is drawn from the top-left corner at the size that fits the client area.
    const BOOL drawnOk = m_backgroundImage.Draw(dc, 0, 0, drawn.width, drawn.height, 0, 0, width, height);
    ::SetBrushOrgEx(dc, previousOrigin.x, previousOrigin.y, nullptr);
    ::SetStretchBltMode(dc, previousMode);
    return drawnOk;
}

void CTessaly_Dlg::OnMouseMove(UINT, POINT point) {
    // The hand is set before default handling, so hovering a link shows it.
    if (HotSpotUnder(point) != nullptr) ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    Default();
}

void CTessaly_Dlg::OnLButtonDown(UINT, POINT point) {
    if (const HotSpot* spot = HotSpotUnder(point)) seams::OpenPage(spot->page);
    Default();
}

}  // namespace tessaly
