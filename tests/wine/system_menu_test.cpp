// The system menu's options on a real window under Wine: the items and their order, the sound
// source in use checked (the default, a chosen device, the default again for a remembered device
// that is gone), the choices written for the user and read back by a new window, the clicks
// toggle, and the pause item that toggles only a running recording and names what it will do.
#include "res/encoded_texts.h"
#include "app/system_menu.h"
#include "framework/text_codec.h"
#include "framework/settings_store.h"
#include "audio/sound_source.h"
#include "recording/recorder_state.h"
#include "recording/recording_pause.h"
#include "video/click_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both SetUp and TearDown delete this key, so a run of these tests wipes the settings stored there
// for the user who runs them.
constexpr char kSettingsKey[] = "Software\\Vant Recorder";

// One menu entry as Windows reports it; state holds the MF_ flags from GetMenuState, so a single
// property is tested with a mask.
struct Item {
    UINT id;
    UINT state;
    std::string text;
};

// Reads by position, because separators cannot be told apart by id. Passing FALSE to GetSystemMenu
// gives the window's own copy of the menu; TRUE would reset it and drop the added items.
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

// The id must be in the menu: for a missing one GetMenuState returns -1, which has all bits set
// and would read as checked.
bool Checked(HWND window, UINT id) {
    return (GetMenuState(GetSystemMenu(window, FALSE), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

// Gives an empty string when the id is not in the menu, since the buffer starts zeroed.
std::string ItemText(HWND window, UINT id) {
    char text[256] = {};
    GetMenuStringA(GetSystemMenu(window, FALSE), id, text, sizeof(text), MF_BYCOMMAND);
    return text;
}

// The sound source, the clicks option, the recorder state and the registry key outlive a window
// and are shared by the tests in this process, so each test starts from a reset and cleans up
// after itself.
class SystemMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
        SetSoundSource("");
        SetShowClicks(false);
        // Setting the sound source also stores it, as the fallback test shows, so the key is
        // deleted once more to let the first window find nothing stored.
        RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
    }
    void TearDown() override {
        for (HWND window : m_windows) {
            DestroyWindow(window);
        }
        SetSoundSource("");
        RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
        // The pause test sets isIdle to 0; putting it back here also covers a test that an ASSERT
        // ended early.
        recorderState.control.isIdle.store(1);
        ClearRecordingPauses();
    }
    // Stands for one program start: stored choices are read back during these calls. The window is
    // never shown, and WS_SYSMENU gives it the system menu to extend. Tests call
    // OnSystemMenuCommand directly, so no message loop is needed.
    HWND NewWindow() {
        HWND window = CreateWindowExA(0, "STATIC", "menu test", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0, 200, 100,
                                      nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        m_windows.push_back(window);
        InstallSystemMenu(window);
        FillSoundSourceItems(window);
        return window;
    }
    // Windows to destroy in TearDown; a test may open several.
    std::vector<HWND> m_windows;
};

TEST_F(SystemMenuTest, ItemsInOrderWithTheDefaultSourceChecked) {
    HWND window = NewWindow();
    std::vector<std::string> devices = WaveInDeviceNames();
    ASSERT_GE(devices.size(), 1u) << "the rig's sound server lists its devices";
    std::vector<Item> items = Items(window);
    // Ours come after the system's own.
    size_t first = 0;
    // The number of system items is not assumed, so the pause item is searched for and later
    // positions count from it.
    while (first < items.size() && items[first].id != kMenuPause) {
        ++first;
    }
    ASSERT_GT(first, 0u);
    // Counts from the separator before the pause item to the end: five entries up to the default
    // source, the devices, then a separator and the clicks item. With 2 devices and the pause item
    // at index 7, that is 15 - 7 + 1 = 9 = 6 + 2 + 1.
    ASSERT_EQ(items.size() - first + 1, 6 + devices.size() + 1);
    EXPECT_TRUE(items[first - 1].state & MF_SEPARATOR);
    EXPECT_EQ(items[first].text, DecodeText(encoded_text::kPauseRecording));
    EXPECT_TRUE(items[first + 1].state & MF_SEPARATOR);
    EXPECT_EQ(items[first + 2].text, DecodeText(encoded_text::kSoundSourceHeader));
    EXPECT_TRUE(items[first + 2].state & MF_GRAYED);
    EXPECT_EQ(items[first + 3].id, kMenuSoundDefault);
    EXPECT_EQ(items[first + 3].text, DecodeText(encoded_text::kSoundSourceDefault));
    for (size_t i = 0; i < devices.size(); ++i) {
        const Item& item = items[first + 4 + i];
        // The default source takes the base id, so device i sits i + 1 steps above it: device 0 at
        // one step, device 1 at two.
        EXPECT_EQ(item.id, kMenuSoundDefault + kMenuSoundDeviceStep * (i + 1));
        EXPECT_EQ(item.text, devices[i]);
        EXPECT_FALSE(item.state & MF_CHECKED) << item.text;
    }
    EXPECT_TRUE(items[first + 4 + devices.size()].state & MF_SEPARATOR);
    EXPECT_EQ(items.back().id, kMenuShowClicks);
    EXPECT_EQ(items.back().text, DecodeText(encoded_text::kShowClicks));
    EXPECT_TRUE(Checked(window, kMenuSoundDefault));
    EXPECT_FALSE(Checked(window, kMenuShowClicks));
}

TEST_F(SystemMenuTest, ChosenSourceIsCheckedRememberedAndFallsBackWhenGone) {
    std::vector<std::string> devices = WaveInDeviceNames();
    // With two devices or more, the last one differs from the first, so a choice that always took
    // the first device would fail.
    ASSERT_GE(devices.size(), 2u);
    HWND window = NewWindow();
    UINT last = kMenuSoundDefault + kMenuSoundDeviceStep * static_cast<UINT>(devices.size());
    ASSERT_TRUE(OnSystemMenuCommand(window, last));
    EXPECT_TRUE(Checked(window, last));
    EXPECT_FALSE(Checked(window, kMenuSoundDefault));
    // The fallback "?" would come back if nothing were stored, so a match shows that the name was
    // written.
    EXPECT_EQ(ReadUserString(user_setting::kSoundSource, "?"), devices.back());
    // Menu steps count from 1 and wave devices from 0: with 3 devices the item at three steps is
    // device 2.
    EXPECT_EQ(SoundDeviceForRecording(), devices.size() - 1);

    // A new window (the next start) reads the choice back.
    HWND next = NewWindow();
    EXPECT_TRUE(Checked(next, last));

    ASSERT_TRUE(OnSystemMenuCommand(window, kMenuSoundDefault));
    EXPECT_TRUE(Checked(window, kMenuSoundDefault));
    EXPECT_FALSE(Checked(window, last));
    EXPECT_EQ(ReadUserString(user_setting::kSoundSource, "?"), "");
    // WAVE_MAPPER leaves the choice of device to Windows.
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

TEST_F(SystemMenuTest, ClicksToggleIsRemembered) {
    HWND window = NewWindow();
    ASSERT_TRUE(OnSystemMenuCommand(window, kMenuShowClicks));
    EXPECT_TRUE(ShowClicks());
    EXPECT_TRUE(Checked(window, kMenuShowClicks));
    // The fallback 7 is neither on nor off, so it cannot pass for a stored value.
    EXPECT_EQ(ReadUserNumber(user_setting::kShowClicks, 7), 1u);
    // Changes only the running value; the stored 1 stays, and the next window must bring it back.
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
    // The command counts as handled even when idle, though it changes nothing.
    ASSERT_TRUE(OnSystemMenuCommand(window, kMenuPause));
    EXPECT_FALSE(RecordingPaused()) << "nothing records";
    EXPECT_EQ(ItemText(window, kMenuPause), pause);

    // Only the flag says that a recording runs; no recording thread is started.
    recorderState.control.isIdle.store(0);
    ClearRecordingPauses();
    // Two full rounds, to show that a resumed recording can be paused again. The text names the
    // next action, so the paused state goes with the resume text.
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
