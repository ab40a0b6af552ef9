// The framework's thread starter. The returned object owns the thread's handle and holds its
// id; dropping it leaves the thread running.
#pragma once

#include <windows.h>

#include <memory>

using AFX_THREADPROC = UINT(__cdecl*)(LPVOID);

class CWinThread {
public:
    CWinThread(HANDLE handle, DWORD id) : m_hThread(handle), m_nThreadID(id) {}
    ~CWinThread() {
        if (m_hThread != nullptr) {
            CloseHandle(m_hThread);
        }
    }
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // True when the thread has ended within the time limit.
    bool Wait(DWORD milliseconds) const { return WaitForSingleObject(m_hThread, milliseconds) == WAIT_OBJECT_0; }
    bool HasEnded() const { return Wait(0); }

    HANDLE m_hThread;
    DWORD m_nThreadID;
};

// Starts proc(param) on a new thread; null when the thread cannot be made. An exception that
// escapes proc ends only that thread.
std::unique_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                                           UINT stackSize = 0, DWORD createFlags = 0,
                                           LPSECURITY_ATTRIBUTES security = nullptr);
