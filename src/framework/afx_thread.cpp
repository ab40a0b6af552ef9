// Thread starter on the C run time's thread entry.
#include "framework/afx_thread.h"

#include <process.h>

namespace {

struct ThreadStart {
    AFX_THREADPROC proc;
    LPVOID param;
};

unsigned __stdcall ThreadEntry(void* raw) {
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    try {
        return start.proc(start.param);
    } catch (...) {
        return 1;
    }
}

} // namespace

std::unique_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize,
                                           DWORD createFlags, LPSECURITY_ATTRIBUTES security) {
    auto* start = new ThreadStart{proc, param};
    unsigned id = 0;
    // Created suspended so that the priority is in place before the thread runs.
    uintptr_t handle = _beginthreadex(security, stackSize, ThreadEntry, start, CREATE_SUSPENDED, &id);
    if (handle == 0) {
        delete start;
        return nullptr;
    }
    HANDLE thread = reinterpret_cast<HANDLE>(handle);
    SetThreadPriority(thread, priority);
    if ((createFlags & CREATE_SUSPENDED) == 0) {
        ResumeThread(thread);
    }
    return std::make_unique<CWinThread>(thread, id);
}
