// Rectangles, device contexts and painting: CRect, CDC, CPaintDC.
#pragma once

#include "platform/ui/msgmap.h"

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct POINT {
    LONG x;
    LONG y;
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}  // NOLINT: implicit, as the class library's
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    BOOL IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

class CWnd;

class CDC : public CObject {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    // Draws the icon's image with its top-left corner at (x, y).
    BOOL DrawIcon(int x, int y, HICON icon);
};

// The paint context of a window's client area for one paint cycle.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

protected:
    HWND m_hWnd;
};

int GetSystemMetrics(int index);
