// The real control window in this process, run under a code page other than the stored texts'
// 936 (the rig's row cp1252 or cp932): the system menu's items, the tray icon's tip and
// the captions and menu text of a paused recording read in UTF-16 as src/res/texts.txt has them,
// and the tray icon put back in its state when the taskbar is created anew. What can be read from
// outside (the controls, the lists, the message boxes) the end-to-end tests read.
#include "app/system_menu.h"
#include "app/tray_icon.h"
#include "app/vant_dlg.h"
#include "framework/afx_app.h"
#include "recording/recorder_state.h"
#include "res/resource.h"

#include "control_window_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

std::wstring FromUtf8(const std::string& text) {
    wchar_t wide[1024] = {};
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide, 1024);
    return wide;
}

// name -> text of src/res/texts.txt.
std::map<std::string, std::wstring> StoredTextList() {
    std::map<std::string, std::wstring> texts;
    const char* source = std::getenv("VANT_SOURCE_DIR");
    std::ifstream list(std::string(source ? source : ".") + "/src/res/texts.txt");
    std::string line;
    while (std::getline(list, line)) {
        size_t tab = line.find('\t');
        if (!line.empty() && line[0] != '#' && tab != std::string::npos) {
            texts[line.substr(0, tab)] = FromUtf8(line.substr(tab + 1));
        }
    }
    return texts;
}

std::wstring ControlText(HWND window, int id) {
    wchar_t text[100] = {};
    SendMessageW(GetDlgItem(window, id), WM_GETTEXT, 100, reinterpret_cast<LPARAM>(text));
    return text;
}

std::wstring MenuText(HWND window, UINT id) {
    wchar_t text[256] = {};
    GetMenuStringW(GetSystemMenu(window, FALSE), id, text, 256, MF_BYCOMMAND);
    return text;
}

bool TrayIconPresent(HWND window) {
    NOTIFYICONDATAW probe{};
    probe.cbSize = sizeof(probe);
    probe.hWnd = window;
    probe.uID = 0;
    probe.uFlags = 0;
    return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

class CodePageWindow : public ControlWindowFixture {
protected:
    void SetUp() override {
        ASSERT_NE(GetACP(), 936u) << "run on a row of the rig with another code page";
        texts = StoredTextList();
        ASSERT_FALSE(texts.empty()) << "src/res/texts.txt not found";
        StartWindow();
    }
    // The tray icon as an Explorer restart leaves it: gone, then the taskbar's message.
    void RestartTaskbar() {
        NOTIFYICONDATAW icon{};
        icon.cbSize = sizeof(icon);
        icon.hWnd = window;
        icon.uID = 0;
        ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &icon));
        ASSERT_FALSE(TrayIconPresent(window));
        SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    }

    std::map<std::string, std::wstring> texts;
};

TEST_F(CodePageWindow, SystemMenuTrayTipAndPausedRecordingReadAsWritten) {
    EXPECT_EQ(MenuText(window, kMenuPause), texts["PauseRecording"]);
    EXPECT_EQ(MenuText(window, kMenuSoundDefault), texts["SoundSourceDefault"]);
    EXPECT_EQ(MenuText(window, kMenuShowClicks), texts["ShowClicks"]);
    HMENU menu = GetSystemMenu(window, FALSE);
    bool header = false;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        header = header || texts["SoundSourceHeader"] == text;
    }
    EXPECT_TRUE(header) << "the sound sources' heading";
    EXPECT_EQ(std::wstring(trayIconData.szTip), L"Vant Recorder v9.0");

    if (SendDlgItemMessageW(window, IDC_RECORD_SOUND, BM_GETCHECK, 0, 0) != 0) {
        Click(IDC_RECORD_SOUND);
    }
    Click(IDC_START);
    ASSERT_TRUE(WaitFor([this] { return ControlText(window, IDC_START) == L"0:1"; }, 10000));
    SendMessageW(window, WM_SYSCOMMAND, kMenuPause, 0);
    const std::wstring mark = texts["PausedMark"];
    EXPECT_EQ(ControlText(window, IDC_START).substr(ControlText(window, IDC_START).find(L' ') + 1), mark);
    EXPECT_EQ(MenuText(window, kMenuPause), texts["ResumeRecording"]);
    EXPECT_EQ(std::wstring(trayIconData.szTip), L"Vant Recorder v9.0 - " + mark);

    // Back after the taskbar came anew, with the paused state's tip.
    RestartTaskbar();
    EXPECT_TRUE(TrayIconPresent(window));
    EXPECT_EQ(std::wstring(trayIconData.szTip), L"Vant Recorder v9.0 - " + mark);

    SendMessageW(window, WM_SYSCOMMAND, kMenuPause, 0);
    EXPECT_EQ(MenuText(window, kMenuPause), texts["PauseRecording"]);
    Click(IDC_STOP);
    ASSERT_TRUE(WaitFor([&] { return ControlText(window, IDC_START) == texts["StartAfterRecording"]; }, 20000))
        << "the finished recording's caption";
    EXPECT_EQ(ControlText(window, IDC_STOP), texts["StopAfterRecording"]);
    RestartTaskbar();
    EXPECT_TRUE(TrayIconPresent(window));
}

} // namespace
