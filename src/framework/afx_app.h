// The application object of the framework: one per program, constructed statically; the
// program's entry calls its InitInstance and ends when that returns.
#pragma once

#include <windows.h>

class CDialog;

// The exit code the program ends with once its main thread returns: set by the user-interface
// thread when it ends the program after a fatal condition.
void AfxSetExitCode(int code);
int AfxGetExitCode();

class CWinApp {
public:
    explicit CWinApp(const char* appTitle);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Returns false to end the program at once, true to run a message loop until WM_QUIT.
    virtual BOOL InitInstance() { return TRUE; }
    // The program's exit code: 0, or what AfxSetExitCode asked for.
    virtual int ExitInstance() { return AfxGetExitCode(); }

    // Kept for the framework's shape: this program stores nothing under the key.
    void SetRegistryKey(const char* key) { m_registryKey = key; }
    void EnableControlContainer() {}

    const char* m_pszAppName;
    const char* m_registryKey = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CDialog* m_pMainWnd = nullptr;
    DWORD m_nThreadID = 0;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
