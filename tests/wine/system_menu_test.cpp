// The system menu's options on a real window under Wine: the items and their order, the sound
// source in use checked (the default, a chosen device, the default again for a remembered device
// that is gone, the microphone and the computer's sound together with the devices it names), the
// choices written for the user and read back by a new window, the clicks toggle, and the pause
// item that toggles only a running recording and names what it will do.
#include "res/encoded_texts.h"
#include "app/system_menu.h"
#include "framework/text_codec.h"
#include "framework/settings_store.h"
#include "audio/sound_pair_choice.h"
#include "audio/sound_source.h"
#include "framework/afx_string.h"
#include "recording/recorder_state.h"
#include "recording/recording_pause.h"
#include "video/click_overlay.h"
#include "video/display_monitors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kSettingsKey[] = "Software\\Vant Recorder";

struct Item {
    UINT id;
    UINT state;
    std::string text;
};

std::vector<Item> Items(HWND window) {
    HMENU menu = GetSystemMenu(window, FALSE);
    std::vector<Item> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[256] = {};
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
        items.push_back(Item{GetMenuItemID(menu, i), GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION), text});
    }
    return items;
}

bool Checked(HWND window, UINT id) {
    return (GetMenuState(GetSystemMenu(window, FALSE), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

std::string ItemText(HWND window, UINT id) {
    char text[256] = {};
    GetMenuStringA(GetSystemMenu(window, FALSE), id, text, sizeof(text), MF_BYCOMMAND);
    return text;
}

class SystemMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
        SetSoundSource("");
        SetSoundPair(false);
        SetFullScreenChoice("");
        SetShowClicks(false);
        RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
    }
    void TearDown() override {
        for (HWND window : m_windows) {
            DestroyWindow(window);
        }
        SetSoundSource("");
        SetSoundPair(false);
        RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
        recorderState.control.isIdle.store(1);
        ClearRecordingPauses();
    }
    HWND NewWindow() {
        HWND window = CreateWindowExA(0, "STATIC", "menu test", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0, 200, 100,
                                      nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        m_windows.push_back(window);
        InstallSystemMenu(window);
        FillSoundSourceItems(window);
        return window;
    }
    std::vector<HWND> m_windows;
};

TEST_F(SystemMenuTest, ItemsInOrderWithTheDefaultSourceChecked) {
    HWND window = NewWindow();
    std::vector<std::string> devices = WaveInDeviceNames();
    ASSERT_GE(devices.size(), 1u) << "the rig's sound server lists its devices";
    std::vector<Item> items = Items(window);
    // Ours come after the system's own.
    size_t first = 0;
    while (first < items.size() && items[first].id != kMenuPause) {
        ++first;
    }
    ASSERT_GT(first, 0u);
    std::vector<DisplayMonitor> monitors = MonitorsByNumber(ListDisplayMonitors());
    ASSERT_GE(monitors.size(), 1u);
    ASSERT_EQ(items.size() - first + 1, 6 + devices.size() + 2 + 3 + monitors.size());
    EXPECT_TRUE(items[first - 1].state & MF_SEPARATOR);
    EXPECT_EQ(items[first].text, DecodeText(encoded_text::kPauseRecording));
    EXPECT_TRUE(items[first + 1].state & MF_SEPARATOR);
    EXPECT_EQ(items[first + 2].text, DecodeText(encoded_text::kSoundSourceHeader));
    EXPECT_TRUE(items[first + 2].state & MF_GRAYED);
    EXPECT_EQ(items[first + 3].id, kMenuSoundDefault);
    EXPECT_EQ(items[first + 3].text, DecodeText(encoded_text::kSoundSourceDefault));
    for (size_t i = 0; i < devices.size(); ++i) {
        const Item& item = items[first + 4 + i];
        EXPECT_EQ(item.id, kMenuSoundDefault + kMenuSoundDeviceStep * (i + 1));
        EXPECT_EQ(item.text, devices[i]);
        EXPECT_FALSE(item.state & MF_CHECKED) << item.text;
    }
    EXPECT_EQ(items[first + 4 + devices.size()].id, kMenuSoundPair);
    EXPECT_FALSE(items[first + 4 + devices.size()].state & MF_CHECKED);
    EXPECT_TRUE(items[first + 5 + devices.size()].state & MF_SEPARATOR);
    const size_t clicks = first + 6 + devices.size();
    EXPECT_EQ(items[clicks].id, kMenuShowClicks);
    EXPECT_EQ(items[clicks].text, DecodeText(encoded_text::kShowClicks));
    // What full screen records: a header, each monitor by number, all monitors; the primary checked.
    EXPECT_TRUE(items[clicks + 1].state & MF_SEPARATOR);
    EXPECT_EQ(items[clicks + 2].text, DecodeText(encoded_text::kFullScreenHeader));
    EXPECT_TRUE(items[clicks + 2].state & MF_GRAYED);
    for (size_t i = 0; i < monitors.size(); ++i) {
        EXPECT_EQ(items[clicks + 3 + i].id, kMenuFullScreenMonitor + kMenuFullScreenStep * i);
        EXPECT_EQ(Checked(window, items[clicks + 3 + i].id), monitors[i].primary) << i;
    }
    EXPECT_EQ(items.back().id, kMenuFullScreenAll);
    EXPECT_EQ(items.back().text, DecodeText(encoded_text::kFullScreenAll));
    EXPECT_FALSE(Checked(window, kMenuFullScreenAll));
    EXPECT_TRUE(Checked(window, kMenuSoundDefault));
    EXPECT_FALSE(Checked(window, kMenuShowClicks));
}

TEST_F(SystemMenuTest, ChosenSourceIsCheckedRememberedAndFallsBackWhenGone) {
    std::vector<std::string> devices = WaveInDeviceNames();
    ASSERT_GE(devices.size(), 2u);
    HWND window = NewWindow();
    UINT last = kMenuSoundDefault + kMenuSoundDeviceStep * static_cast<UINT>(devices.size());
    ASSERT_TRUE(OnSystemMenuCommand(window, last));
    EXPECT_TRUE(Checked(window, last));
    EXPECT_FALSE(Checked(window, kMenuSoundDefault));
    EXPECT_EQ(ReadUserString(user_setting::kSoundSource, "?"), devices.back());
    EXPECT_EQ(SoundDeviceForRecording(), devices.size() - 1);

    // A new window (the next start) reads the choice back.
    HWND next = NewWindow();
    EXPECT_TRUE(Checked(next, last));

    ASSERT_TRUE(OnSystemMenuCommand(window, kMenuSoundDefault));
    EXPECT_TRUE(Checked(window, kMenuSoundDefault));
    EXPECT_FALSE(Checked(window, last));
    EXPECT_EQ(ReadUserString(user_setting::kSoundSource, "?"), "");
    EXPECT_EQ(SoundDeviceForRecording(), WAVE_MAPPER);

    // Beyond the list and foreign commands are not ours.
    EXPECT_FALSE(OnSystemMenuCommand(window, last + kMenuSoundDeviceStep));
    EXPECT_FALSE(OnSystemMenuCommand(window, SC_MOVE));

    // Remembered but gone: the default is in use and checked; the name stays remembered.
    SetSoundSource("Monitor of Unplugged");
    HWND gone = NewWindow();
    EXPECT_TRUE(Checked(gone, kMenuSoundDefault));
    EXPECT_EQ(ReadUserString(user_setting::kSoundSource, "?"), "Monitor of Unplugged");
}

std::string PairText(const std::string& microphone, const std::string& computer) {
    CString text;
    text.Format(DecodeText(encoded_text::kSoundPairItem).c_str(), microphone.c_str(), computer.c_str());
    return text.str();
}

TEST_F(SystemMenuTest, BothTogetherNamesItsDevicesAndIsRemembered) {
    std::vector<std::string> devices = WaveInDeviceNames();
    ASSERT_GE(devices.size(), 2u);
    std::string loopback;
    for (const std::string& name : devices) {
        if (loopback.empty() && IsLoopbackName(name)) {
            loopback = name;
        }
    }
    ASSERT_FALSE(loopback.empty()) << "the rig's sound server lists a monitor";
    const std::string byDefault = DecodeText(encoded_text::kSoundSourceDefault);
    HWND window = NewWindow();
    // Nothing chosen: the default device and the first loopback device listed.
    EXPECT_EQ(ItemText(window, kMenuSoundPair), PairText(byDefault, loopback));
    ASSERT_TRUE(OnSystemMenuCommand(window, kMenuSoundPair));
    EXPECT_TRUE(Checked(window, kMenuSoundPair));
    EXPECT_FALSE(Checked(window, kMenuSoundDefault));
    EXPECT_EQ(ReadUserNumber(user_setting::kSoundPair, 7), 1u);
    std::vector<SoundDevice> opened = SoundDevicesForRecording();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].id, WAVE_MAPPER);
    EXPECT_EQ(opened[1].name, loopback);

    // A microphone chosen in the list ends the pair, and the pair then names it.
    UINT last = kMenuSoundDefault + kMenuSoundDeviceStep * static_cast<UINT>(devices.size());
    ASSERT_TRUE(OnSystemMenuCommand(window, last));
    EXPECT_FALSE(Checked(window, kMenuSoundPair));
    EXPECT_EQ(ReadUserNumber(user_setting::kSoundPair, 7), 0u);
    if (!IsLoopbackName(devices.back())) {
        EXPECT_EQ(ItemText(window, kMenuSoundPair), PairText(devices.back(), loopback));
    }
    ASSERT_TRUE(OnSystemMenuCommand(window, kMenuSoundPair));

    // The next start reads the pair back; a remembered microphone that is gone is named as it was.
    HWND next = NewWindow();
    EXPECT_TRUE(Checked(next, kMenuSoundPair));
    SetSoundSource("USB Headset");
    SetSoundPair(true);
    HWND gone = NewWindow();
    EXPECT_TRUE(Checked(gone, kMenuSoundPair));
    EXPECT_EQ(ItemText(gone, kMenuSoundPair), PairText("USB Headset", loopback));
    opened = SoundDevicesForRecording();
    ASSERT_EQ(opened.size(), 1u) << "the recording goes on with the one that is there";
    EXPECT_EQ(opened[0].name, loopback);
}

TEST_F(SystemMenuTest, ClicksToggleIsRemembered) {
    HWND window = NewWindow();
    ASSERT_TRUE(OnSystemMenuCommand(window, kMenuShowClicks));
    EXPECT_TRUE(ShowClicks());
    EXPECT_TRUE(Checked(window, kMenuShowClicks));
    EXPECT_EQ(ReadUserNumber(user_setting::kShowClicks, 7), 1u);
    SetShowClicks(false);
    HWND next = NewWindow();
    EXPECT_TRUE(ShowClicks()) << "read back at the next start";
    EXPECT_TRUE(Checked(next, kMenuShowClicks));
    ASSERT_TRUE(OnSystemMenuCommand(next, kMenuShowClicks));
    EXPECT_FALSE(ShowClicks());
    EXPECT_FALSE(Checked(next, kMenuShowClicks));
    EXPECT_EQ(ReadUserNumber(user_setting::kShowClicks, 7), 0u);
}

TEST_F(SystemMenuTest, PauseItemTogglesOnlyARunningRecording) {
    HWND window = NewWindow();
    std::string pause = DecodeText(encoded_text::kPauseRecording);
    std::string resume = DecodeText(encoded_text::kResumeRecording);
    recorderState.control.isIdle.store(1);
    ASSERT_TRUE(OnSystemMenuCommand(window, kMenuPause));
    EXPECT_FALSE(RecordingPaused()) << "nothing records";
    EXPECT_EQ(ItemText(window, kMenuPause), pause);

    recorderState.control.isIdle.store(0);
    ClearRecordingPauses();
    const struct {
        bool paused;
        const std::string& text;
    } steps[] = {{true, resume}, {false, pause}, {true, resume}, {false, pause}};
    for (const auto& step : steps) {
        ASSERT_TRUE(OnSystemMenuCommand(window, kMenuPause));
        EXPECT_EQ(RecordingPaused(), step.paused);
        EXPECT_EQ(ItemText(window, kMenuPause), step.text);
    }
}

} // namespace

namespace {

std::wstring WideItemText(HWND window, UINT id) {
    wchar_t text[256] = {};
    GetMenuStringW(GetSystemMenu(window, FALSE), id, text, 256, MF_BYCOMMAND);
    return text;
}

bool SameRect(const ScreenRect& a, const ScreenRect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// Each monitor's item reads "显示器 N（W × H）" in UTF-16 whatever the code page; choosing one records
// it and is remembered for the next window; all monitors records the virtual screen; a remembered
// monitor that is gone checks and records the primary.
TEST_F(SystemMenuTest, FullScreenChoiceOfEachMonitorAndAllIsCheckedRecordedAndRemembered) {
    std::vector<DisplayMonitor> monitors = MonitorsByNumber(ListDisplayMonitors());
    ASSERT_GE(monitors.size(), 1u);
    HWND window = NewWindow();
    for (size_t i = 0; i < monitors.size(); ++i) {
        UINT id = kMenuFullScreenMonitor + kMenuFullScreenStep * static_cast<UINT>(i);
        wchar_t want[64];
        swprintf(want, 64, L"\u663e\u793a\u5668 %d\uff08%d \u00d7 %d\uff09", MonitorNumber(monitors[i], i),
                 static_cast<int>(monitors[i].area.width), static_cast<int>(monitors[i].area.height));
        EXPECT_EQ(WideItemText(window, id), std::wstring(want)) << i;

        ASSERT_TRUE(OnSystemMenuCommand(window, id));
        EXPECT_TRUE(Checked(window, id));
        EXPECT_EQ(ReadUserString(user_setting::kFullScreenMonitor, "?"), monitors[i].device);
        ScreenRect area = FullScreenAreaNow();
        const ScreenRect& m = monitors[i].area;
        EXPECT_TRUE(SameRect(area, ScreenRect{m.left, m.top, m.width & ~1, m.height & ~1})) << i;
        HWND next = NewWindow();
        EXPECT_TRUE(Checked(next, id)) << "remembered for the next start";
    }

    ASSERT_TRUE(OnSystemMenuCommand(window, kMenuFullScreenAll));
    EXPECT_TRUE(Checked(window, kMenuFullScreenAll));
    EXPECT_EQ(ReadUserString(user_setting::kFullScreenMonitor, "?"), "*");
    ScreenRect all = FullScreenAreaNow();
    EXPECT_TRUE(SameRect(all, ScreenRect{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                                         GetSystemMetrics(SM_CXVIRTUALSCREEN) & ~1,
                                         GetSystemMetrics(SM_CYVIRTUALSCREEN) & ~1}));
    EXPECT_FALSE(OnSystemMenuCommand(window, kMenuFullScreenMonitor + kMenuFullScreenStep * monitors.size()))
        << "beyond the monitors";

    SetFullScreenChoice("\\\\.\\DISPLAY99");
    HWND gone = NewWindow();
    for (size_t i = 0; i < monitors.size(); ++i) {
        EXPECT_EQ(Checked(gone, kMenuFullScreenMonitor + kMenuFullScreenStep * static_cast<UINT>(i)),
                  monitors[i].primary);
    }
    EXPECT_TRUE(SameRect(FullScreenAreaNow(),
                         ScreenRect{0, 0, GetSystemMetrics(SM_CXSCREEN) & ~1, GetSystemMetrics(SM_CYSCREEN) & ~1}));
}

} // namespace
