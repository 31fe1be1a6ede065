// Owners for GDI objects: a handle deleted with DeleteObject or DeleteDC when
// it goes out of scope, a selection undone likewise, and a window's device
// context given back (ReleaseDC, or EndPaint for the one a paint cycle lends).
#pragma once

#include "platform/system/WinApi.h"

#include <memory>
#include <type_traits>

namespace velmora::win32 {

struct GdiObjectDelete {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDelete>;

struct DcDelete {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
// A memory device context of our own (CreateCompatibleDC).
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDelete>;

// Selects object into dc for the lifetime of this value.
class GdiSelection {
public:
    GdiSelection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~GdiSelection() { SelectObject(dc_, old_); }
    GdiSelection(const GdiSelection&) = delete;
    GdiSelection& operator=(const GdiSelection&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// The device context of a window's client area (GetDC), released with it.
class WindowDc {
public:
    explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
    ~WindowDc() {
        if (dc_) ReleaseDC(hwnd_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC Get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND hwnd_;
    HDC dc_;
};

// One paint cycle of a window: BeginPaint's device context and the area to
// paint, valid until EndPaint when this value goes.
class PaintDc {
public:
    explicit PaintDc(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &paint_)) {}
    ~PaintDc() {
        if (dc_) EndPaint(hwnd_, &paint_);
    }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;

    HDC Get() const { return dc_; }
    const RECT& Area() const { return paint_.rcPaint; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND hwnd_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

}  // namespace velmora::win32
