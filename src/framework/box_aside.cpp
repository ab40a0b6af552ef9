// The message box on its own thread.
#include "framework/box_aside.h"

#include "framework/afx_thread.h"

bool BoxAside::Show() {
    if (m_open.exchange(true)) {
        return true; // the user has it in front of them already
    }
    if (!AfxBeginThread(&BoxAside::Run, this)) {
        m_open.store(false);
        return false;
    }
    return true;
}

UINT __cdecl BoxAside::Run(LPVOID self) {
    auto* box = static_cast<BoxAside*>(self);
    MessageBoxA(nullptr, box->m_text, box->m_caption, MB_OK);
    box->m_open.store(false);
    return 0;
}
