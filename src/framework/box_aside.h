// A message box shown on a thread of its own: the caller goes on at once, whatever it holds,
// and the box stays until the user closes it. One box per BoxAside at a time, so a failure met
// at every recording's start does not pile boxes up.
#pragma once

#include <windows.h>

#include <atomic>

class BoxAside {
public:
    // text and caption (null: the system's default caption) must outlive the box.
    BoxAside(const char* text, const char* caption) : m_text(text), m_caption(caption) {}
    BoxAside(const BoxAside&) = delete;
    BoxAside& operator=(const BoxAside&) = delete;

    // Shows the box unless it is open already; returns without waiting for it. False when no
    // thread could be started for it.
    bool Show();
    bool IsOpen() const { return m_open.load(); }

private:
    static UINT __cdecl Run(LPVOID self);

    const char* m_text;
    const char* m_caption;
    std::atomic<bool> m_open{false};
};
