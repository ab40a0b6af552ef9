// A Win32 event owned by its object, for a wait that says what it waits for: a thread that
// waits on it wakes when another sets it, or when its time limit runs out.
#pragma once

#include <windows.h>

class WinEvent {
public:
    enum class Reset { manual, automatic };
    explicit WinEvent(Reset reset, bool initiallySet = false)
        : m_event(CreateEventA(nullptr, reset == Reset::manual ? TRUE : FALSE, initiallySet ? TRUE : FALSE, nullptr)) {}
    ~WinEvent() {
        if (m_event != nullptr) {
            CloseHandle(m_event);
        }
    }
    WinEvent(const WinEvent&) = delete;
    WinEvent& operator=(const WinEvent&) = delete;

    bool IsValid() const { return m_event != nullptr; }
    void Set() { SetEvent(m_event); }
    void Reset() { ResetEvent(m_event); }
    // True when the event was set within the limit.
    bool Wait(DWORD milliseconds) const { return WaitForSingleObject(m_event, milliseconds) == WAIT_OBJECT_0; }
    HANDLE Handle() const { return m_event; }

private:
    HANDLE m_event;
};
