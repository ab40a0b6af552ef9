// Shell commands of the control window.
#include "app/shell_commands.h"

#include "app/browser_path.h"
#include "app/vant_dlg.h"
#include "recording/recorder_state.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <io.h>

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

void ShellOpen(std::string target) {
    INT_PTR result =
        reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (!IsAssociationFailure(result)) {
        return;
    }
    char folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE)) {
        return;
    }
    // Skipped when the folder is unknown or the joined path would not fit.
    char browser[MAX_PATH];
    if (!MakeFallbackBrowserPath(folder, browser, sizeof(browser))) {
        return;
    }
    ShellExecuteA(nullptr, "open", browser, target.c_str(), nullptr, SW_SHOWNORMAL);
}

void CvantDlg::OnWebLinkClicked() {
    ShellOpen(ProductWebAddress());
}

void CvantDlg::OnViewRecordingClicked() {
    // A copy, so that a recording starting now cannot change the path under us.
    std::string path = recorderState.OutputPath();
    if (path.empty() || _access(path.c_str(), 0) != 0) {
        return;
    }
    // Quoted: Explorer splits its arguments at commas, and a name may hold one.
    std::string parameters = "/select,\"" + path + "\"";
    ShellExecuteA(nullptr, nullptr, "explorer", parameters.c_str(), nullptr, SW_SHOW);
}
