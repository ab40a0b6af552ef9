// The program's application object.
#include "app/vant_app.h"

#include "app/vant_dlg.h"

#include <commctrl.h>

CvantApp theApp;

CvantApp::CvantApp() : CWinApp("Vant Recorder") {}

BOOL CvantApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    EnableControlContainer();
    // Kept as the program has always set it; nothing stored depends on it (the user's choices live
    // under HKCU\Software\Vant Recorder).
    SetRegistryKey("a");

    {
        CvantDlg dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
    }
    return FALSE;
}
