// The program's entry: finds the one application object and runs it.
#include "framework/afx_app.h"

#include "framework/afx_dialog.h"

#include <atomic>

namespace {
CWinApp* g_app = nullptr;
std::atomic<int> g_exitCode{0};
} // namespace

void AfxSetExitCode(int code) {
    g_exitCode.store(code);
}

int AfxGetExitCode() {
    return g_exitCode.load();
}

CWinApp::CWinApp(const char* appTitle) : m_pszAppName(appTitle) {
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) {
        g_app = nullptr;
    }
}

CWinApp* AfxGetApp() {
    return g_app;
}

HINSTANCE AfxGetInstanceHandle() {
    return g_app && g_app->m_hInstance ? g_app->m_hInstance : GetModuleHandleA(nullptr);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return 1;
    }
    app->m_hInstance = instance;
    app->m_nThreadID = GetCurrentThreadId();
    int result = 0;
    try {
        if (app->InitInstance()) {
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        result = app->ExitInstance();
    } catch (...) {
        result = 1;
    }
    return result;
}
