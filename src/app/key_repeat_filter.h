// Tells a held key's repeats apart from a new press of the pause key: Windows 7 and later stop
// the repeats of a hot key registered with MOD_NOREPEAT, older Windows and Wine do not, and a
// held Ctrl+F11 must toggle the pause once. The remote pause (a WM_HOTKEY posted by another
// program) is never a repeat. Pure.
#pragma once

#include <cstdint>

class KeyRepeatFilter {
public:
    // Longer than the longest wait before a held key repeats (1000 ms, Windows' slowest setting;
    // X servers wait 660 ms by default) and than the longest gap between repeats (400 ms): a
    // press this soon after the key's last message is taken as the key still held.
    static constexpr uint32_t kRepeatGapMs = 1100;

    // A toggle at `now` (milliseconds, wrapping) from the key (true) or from elsewhere: true
    // when it is to be carried out.
    bool Accept(uint32_t now, bool fromKey) {
        if (!fromKey) {
            return true;
        }
        bool repeat = m_seen && now - m_lastKeyMessage < kRepeatGapMs;
        m_seen = true;
        m_lastKeyMessage = now;
        return !repeat;
    }

private:
    bool m_seen = false;
    uint32_t m_lastKeyMessage = 0;
};
