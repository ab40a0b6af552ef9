// Message box with the application's title.
#include "framework/afx_message_box.h"

#include "framework/afx_app.h"
#include "framework/wide_text.h"

#include <string>

int AfxMessageBox(const wchar_t* text, UINT type, UINT) {
    CWinApp* app = AfxGetApp();
    std::wstring title = WideFromSystem(app && app->m_pszAppName ? app->m_pszAppName : "");
    // No owner: the box may come from a worker thread or before the dialog is shown.
    return MessageBoxW(nullptr, text, title.c_str(), type | MB_SETFOREGROUND | MB_TASKMODAL);
}

int AfxMessageBox(const char* text, UINT type, UINT helpContext) {
    return AfxMessageBox(WideFromSystem(text ? text : "").c_str(), type, helpContext);
}
