// Shell commands of the control window.
#include "app/shell_commands.h"

#include "app/browser_path.h"
#include "app/vant_dlg.h"
#include "framework/wide_text.h"
#include "recording/recorder_state.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

namespace {

bool IsAssociationFailure(INT_PTR code) {
    switch (code) {
    case SE_ERR_FNF:
    case SE_ERR_PNF:
    case SE_ERR_ACCESSDENIED:
    case ERROR_BAD_FORMAT:
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string ProductWebAddress() {
    std::string address = "http://";
    address += "www.vant-recorder.example";
    return address;
}

// Through the wide shell calls: the Program Files folder, like the desktop, may have characters
// that the system's 8-bit code page lacks.
void ShellOpen(std::string target) {
    std::wstring address = WideFromSystem(target);
    INT_PTR result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (!IsAssociationFailure(result)) {
        return;
    }
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        return;
    }
    // Skipped when the folder is unknown or the joined path would not fit.
    wchar_t browser[MAX_PATH];
    if (!MakeFallbackBrowserPath(folder, browser, MAX_PATH)) {
        return;
    }
    ShellExecuteW(nullptr, L"open", browser, address.c_str(), nullptr, SW_SHOWNORMAL);
}

void CvantDlg::OnWebLinkClicked() {
    ShellOpen(ProductWebAddress());
}

void CvantDlg::OnViewRecordingClicked() {
    // A copy, so that a recording starting now cannot change the path under us.
    std::wstring path = recorderState.OutputPath();
    if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    // Quoted: Explorer splits its arguments at commas, and a name may hold one.
    std::wstring parameters = L"/select,\"" + path + L"\"";
    ShellExecuteW(nullptr, nullptr, L"explorer", parameters.c_str(), nullptr, SW_SHOW);
}
