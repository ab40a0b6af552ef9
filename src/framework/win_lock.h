// A named lock for data two threads touch, with its RAII guard. Debian's mingw-w64 uses the
// win32 thread model, which has no std::mutex or std::thread; this wraps a slim reader/writer lock.
#pragma once

#include <windows.h>

class WinLock {
public:
    WinLock() { InitializeSRWLock(&m_lock); }
    WinLock(const WinLock&) = delete;
    WinLock& operator=(const WinLock&) = delete;
    void lock() { AcquireSRWLockExclusive(&m_lock); }
    void unlock() { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK m_lock;
};

class WinLockGuard {
public:
    explicit WinLockGuard(WinLock& lock) : m_lock(lock) { m_lock.lock(); }
    ~WinLockGuard() { m_lock.unlock(); }
    WinLockGuard(const WinLockGuard&) = delete;
    WinLockGuard& operator=(const WinLockGuard&) = delete;

private:
    WinLock& m_lock;
};
