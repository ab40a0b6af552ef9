// Small owners for GDI and user objects, so that nothing leaks on an early return.
#pragma once

#include <windows.h>

template <typename T> class ScopedGdiObject {
public:
    explicit ScopedGdiObject(T handle = nullptr) : m_handle(handle) {}
    ~ScopedGdiObject() {
        if (m_handle != nullptr) {
            DeleteObject(m_handle);
        }
    }
    ScopedGdiObject(const ScopedGdiObject&) = delete;
    ScopedGdiObject& operator=(const ScopedGdiObject&) = delete;
    T get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    // Takes over handle, deleting the one held before.
    void reset(T handle = nullptr) {
        if (m_handle != nullptr && m_handle != handle) {
            DeleteObject(m_handle);
        }
        m_handle = handle;
    }
    // Gives the handle away (for instance to SetWindowRgn, which then owns it).
    T release() {
        T handle = m_handle;
        m_handle = nullptr;
        return handle;
    }

private:
    T m_handle;
};

// A window's (or, with a null window, the screen's) DC, released with ReleaseDC.
class ScopedGetDC {
public:
    explicit ScopedGetDC(HWND window) : m_window(window), m_dc(GetDC(window)) {}
    ~ScopedGetDC() {
        if (m_dc != nullptr) {
            ReleaseDC(m_window, m_dc);
        }
    }
    ScopedGetDC(const ScopedGetDC&) = delete;
    ScopedGetDC& operator=(const ScopedGetDC&) = delete;
    HDC get() const { return m_dc; }
    explicit operator bool() const { return m_dc != nullptr; }

private:
    HWND m_window;
    HDC m_dc;
};

// A memory DC (from CreateCompatibleDC), deleted with DeleteDC.
class ScopedMemoryDC {
public:
    explicit ScopedMemoryDC(HDC dc = nullptr) : m_dc(dc) {}
    ~ScopedMemoryDC() { reset(); }
    ScopedMemoryDC(const ScopedMemoryDC&) = delete;
    ScopedMemoryDC& operator=(const ScopedMemoryDC&) = delete;
    HDC get() const { return m_dc; }
    explicit operator bool() const { return m_dc != nullptr; }
    void reset(HDC dc = nullptr) {
        if (m_dc != nullptr && m_dc != dc) {
            DeleteDC(m_dc);
        }
        m_dc = dc;
    }
    HDC release() {
        HDC dc = m_dc;
        m_dc = nullptr;
        return dc;
    }

private:
    HDC m_dc;
};

// Selects an object into a DC and puts the previous one back.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(object ? SelectObject(dc, object) : nullptr) {}
    ~ScopedSelect() {
        if (m_previous != nullptr) {
            SelectObject(m_dc, m_previous);
        }
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// The paint context of one WM_PAINT.
class CPaintDC {
public:
    explicit CPaintDC(HWND window) : m_window(window) { m_dc = BeginPaint(window, &m_paint); }
    ~CPaintDC() { EndPaint(m_window, &m_paint); }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    HDC dc() const { return m_dc; }

private:
    HWND m_window;
    HDC m_dc;
    PAINTSTRUCT m_paint;
};
