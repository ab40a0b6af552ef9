// A small owner for a COM interface pointer: released once, when the owner goes or is reset, so
// that a set-up of several steps has one release path.
#pragma once

template <typename T> class ScopedCom {
public:
    ScopedCom() = default;
    ~ScopedCom() { reset(); }
    ScopedCom(const ScopedCom&) = delete;
    ScopedCom& operator=(const ScopedCom&) = delete;
    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    // For a creation call's out parameter; whatever was held is released first.
    T** put() {
        reset();
        return &m_ptr;
    }
    // After a creation call that failed: what it may have left in the out parameter is not ours.
    void forget() { m_ptr = nullptr; }
    void reset() {
        if (m_ptr != nullptr) {
            m_ptr->Release();
            m_ptr = nullptr;
        }
    }

private:
    T* m_ptr = nullptr;
};
