/*
 * Decodes a stream with GDI+ into a GDI bitmap that CImage then owns, and starts and stops GDI+
 * around each Load. Drawing selects the bitmap into a temporary memory device context. Load first
 * destroys any previous picture, so a failed load leaves the image empty. Destroy and the
 * destructor delete the bitmap.
 */
#include "platform/win32/image.h"

#include <gdiplus.h>

namespace tessaly {

namespace {

// GDI+ is needed only while decoding: the picture is then an ordinary GDI bitmap.
class GdiplusSession {
public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        m_ok = Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession() {
        if (m_ok) Gdiplus::GdiplusShutdown(m_token);
    }
    bool ok() const { return m_ok; }

private:
    ULONG_PTR m_token = 0;
    bool m_ok = false;
};

}  // namespace

HRESULT CImage::Load(IStream* stream) {
    Destroy();
    if (stream == nullptr) return E_POINTER;
    GdiplusSession gdiplus;
    if (!gdiplus.ok()) return E_FAIL;
    HBITMAP bitmap = nullptr;
    UINT width = 0, height = 0;
    {
        // The decoded Bitmap lives in this inner scope so that it is destroyed before the
        // GdiplusSession shuts GDI+ down.
        Gdiplus::Bitmap decoded(stream);
        if (decoded.GetLastStatus() != Gdiplus::Ok) return E_FAIL;
        width = decoded.GetWidth();
        height = decoded.GetHeight();
        // The background colour matters only for transparent pixels, which our pictures lack.
        if (decoded.GetHBITMAP(Gdiplus::Color(0, 0, 0), &bitmap) != Gdiplus::Ok) return E_FAIL;
    }
    // Size and bitmap are stored only after every step succeeded. An early return leaves the
    // cleared state Destroy set.
    m_bitmap = bitmap;
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    return S_OK;
}

void CImage::Destroy() {
    if (m_bitmap != nullptr) ::DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_width = m_height = 0;
}

BOOL CImage::Draw(HDC dc, int xDest, int yDest, int widthDest, int heightDest, int xSrc, int ySrc, int widthSrc,
                  int heightSrc) const {
    if (m_bitmap == nullptr) return FALSE;
    HDC source = ::CreateCompatibleDC(dc);
    if (source == nullptr) return FALSE;
    // The previous object is selected back before DeleteDC. This frees the bitmap from the memory
    // context so later draws can select it again.
    HGDIOBJ previous = ::SelectObject(source, m_bitmap);
    // Same size: a plain copy, whatever stretching mode the caller chose.
    const BOOL drawn = widthDest == widthSrc && heightDest == heightSrc
                           ? ::BitBlt(dc, xDest, yDest, widthDest, heightDest, source, xSrc, ySrc, SRCCOPY)
                           : ::StretchBlt(dc, xDest, yDest, widthDest, heightDest, source, xSrc, ySrc, widthSrc,
                                          heightSrc, SRCCOPY);
    ::SelectObject(source, previous);
    ::DeleteDC(source);
    return drawn;
}

}  // namespace tessaly
