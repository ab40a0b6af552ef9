// Message box with the application's title.
#include "framework/afx_message_box.h"

#include "framework/afx_app.h"

int AfxMessageBox(const char* text, UINT type, UINT) {
    CWinApp* app = AfxGetApp();
    const char* title = app && app->m_pszAppName ? app->m_pszAppName : "";
    // No owner: the box may come from a worker thread or before the dialog is shown.
    return MessageBoxA(nullptr, text, title, type | MB_SETFOREGROUND | MB_TASKMODAL);
}
