// The system menu's options: the list of sound sources with the one in use checked (each device,
// and the microphone with the computer's sound together), and the visible clicks toggle; each
// choice is remembered for the user at once.
#include "app/system_menu.h"

#include "res/encoded_texts.h"
#include "app/pause_control.h"
#include "framework/wide_text.h"
#include "framework/settings_store.h"
#include "audio/sound_source.h"
#include "audio/sound_pair_choice.h"
#include "audio/sound_source_choice.h"
#include "framework/text_codec.h"
#include "video/click_overlay.h"
#include "video/display_monitors.h"

#include <cstdio>

#include <string>
#include <vector>

namespace {

// The devices as listed when the menu was filled; Wine lists them once per process anyway.
std::vector<std::string> menuDevices;

UINT DeviceCommand(int index) {
    return kMenuSoundDefault + kMenuSoundDeviceStep * static_cast<UINT>(index + 1);
}

bool HasPairItem(HMENU menu) {
    return GetMenuState(menu, kMenuSoundPair, MF_BYCOMMAND) != static_cast<UINT>(-1);
}

// "Microphone and computer sound (MIC + COMPUTER)", with the devices a recording would open now.
// The devices' names are in the system's code page, the pattern in the stored texts'.
std::wstring PairItemText() {
    std::string source = SoundSourceName();
    std::string loopback = SoundLoopbackName();
    SoundPairChoice pair = ChooseSoundPair(menuDevices, source, loopback);
    std::wstring microphone = pair.microphone >= 0  ? WideFromSystem(menuDevices[static_cast<size_t>(pair.microphone)])
                              : pair.microphoneGone ? WideFromSystem(source)
                                                    : StoredText(encoded_text::kSoundSourceDefault);
    std::wstring computer = pair.computer >= 0 ? WideFromSystem(menuDevices[static_cast<size_t>(pair.computer)])
                                               : StoredText(encoded_text::kSoundPairNoComputerItem);
    std::wstring text = StoredText(encoded_text::kSoundPairItem);
    for (const std::wstring* name : {&microphone, &computer}) {
        size_t at = text.find(L"%s");
        if (at != std::wstring::npos) {
            text.replace(at, 2, *name);
        }
    }
    return text;
}

// The monitors as listed when their items were made, in menu order (by number).
std::vector<DisplayMonitor> menuMonitors;

UINT MonitorCommand(int index) {
    return kMenuFullScreenMonitor + kMenuFullScreenStep * static_cast<UINT>(index);
}

// "显示器 2（1024 × 768）"
std::wstring MonitorLabel(const DisplayMonitor& monitor, size_t index) {
    char label[128];
    std::snprintf(label, sizeof(label), DecodeText(encoded_text::kFullScreenMonitor).c_str(),
                  MonitorNumber(monitor, index), static_cast<int>(monitor.area.width),
                  static_cast<int>(monitor.area.height));
    return WideFromStored(label);
}

void UpdateChecks(HWND window) {
    HMENU menu = GetSystemMenu(window, FALSE);
    SoundSourceChoice choice = ChooseSoundSource(menuDevices, SoundSourceName());
    bool pairItem = HasPairItem(menu);
    UINT last = pairItem ? kMenuSoundPair : DeviceCommand(static_cast<int>(menuDevices.size()) - 1);
    UINT checked = choice.device < 0 ? kMenuSoundDefault : DeviceCommand(choice.device);
    if (pairItem) {
        ModifyMenuW(menu, kMenuSoundPair, MF_BYCOMMAND | MF_STRING, kMenuSoundPair, PairItemText().c_str());
        if (SoundPairChosen()) {
            checked = kMenuSoundPair;
        }
    }
    CheckMenuRadioItem(menu, kMenuSoundDefault, last, checked, MF_BYCOMMAND);
    CheckMenuItem(menu, kMenuShowClicks, MF_BYCOMMAND | (ShowClicks() ? MF_CHECKED : MF_UNCHECKED));
    // The monitors come first, all monitors last; a remembered monitor that is gone checks the primary.
    int chosen = ChosenMonitor(menuMonitors, FullScreenChoice());
    CheckMenuRadioItem(menu, menuMonitors.empty() ? kMenuFullScreenAll : kMenuFullScreenMonitor, kMenuFullScreenAll,
                       chosen < 0 ? kMenuFullScreenAll : MonitorCommand(chosen), MF_BYCOMMAND);
}

} // namespace

void InstallSystemMenu(HWND window) {
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu == nullptr) {
        return;
    }
    SetShowClicks(ReadUserNumber(user_setting::kShowClicks, 0) != 0);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kMenuPause, StoredText(encoded_text::kPauseRecording).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, StoredText(encoded_text::kSoundSourceHeader).c_str());
    AppendMenuW(menu, MF_STRING, kMenuSoundDefault, StoredText(encoded_text::kSoundSourceDefault).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kMenuShowClicks, StoredText(encoded_text::kShowClicks).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, StoredText(encoded_text::kFullScreenHeader).c_str());
    AppendMenuW(menu, MF_STRING, kMenuFullScreenAll, StoredText(encoded_text::kFullScreenAll).c_str());
    FillFullScreenItems(window);
    // The first look at the sound devices loads the sound system (a noticeable moment under
    // Wine): it waits until the window shows.
    SetTimer(window, kSoundSourceTimer, 0, nullptr);
}

void FillSoundSourceItems(HWND window) {
    KillTimer(window, kSoundSourceTimer);
    HMENU menu = GetSystemMenu(window, FALSE);
    // Once per menu: the timer may have fired before a direct call.
    if (menu == nullptr || GetMenuState(menu, DeviceCommand(0), MF_BYCOMMAND) != static_cast<UINT>(-1)) {
        return;
    }
    menuDevices = WaveInDeviceNames();
    if (menuDevices.size() > static_cast<size_t>(kMenuSoundDeviceLimit)) {
        menuDevices.resize(kMenuSoundDeviceLimit);
    }
    int at = 0;
    while (at < GetMenuItemCount(menu) && GetMenuItemID(menu, at) != kMenuSoundDefault) {
        ++at;
    }
    for (size_t i = 0; i < menuDevices.size(); ++i) {
        InsertMenuA(menu, static_cast<UINT>(at + 1 + static_cast<int>(i)), MF_BYPOSITION | MF_STRING,
                    DeviceCommand(static_cast<int>(i)), menuDevices[i].c_str());
    }
    // Both together, after the devices it is made of; UpdateChecks gives it its names.
    InsertMenuW(menu, static_cast<UINT>(at + 1 + static_cast<int>(menuDevices.size())), MF_BYPOSITION | MF_STRING,
                kMenuSoundPair, L"");
    UpdateChecks(window);
}

void FillFullScreenItems(HWND window) {
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu == nullptr) {
        return;
    }
    for (size_t i = 0; i < menuMonitors.size(); ++i) {
        DeleteMenu(menu, MonitorCommand(static_cast<int>(i)), MF_BYCOMMAND);
    }
    menuMonitors = MonitorsByNumber(ListDisplayMonitors());
    if (menuMonitors.size() > static_cast<size_t>(kMenuFullScreenMonitorLimit)) {
        menuMonitors.resize(kMenuFullScreenMonitorLimit);
    }
    for (size_t i = 0; i < menuMonitors.size(); ++i) {
        // Each before the item for all monitors, in number order.
        InsertMenuW(menu, kMenuFullScreenAll, MF_BYCOMMAND | MF_STRING, MonitorCommand(static_cast<int>(i)),
                    MonitorLabel(menuMonitors[i], i).c_str());
    }
    UpdateChecks(window);
}

bool OnSystemMenuCommand(HWND window, UINT command) {
    if (command == kMenuPause) {
        TogglePause(window);
        return true;
    }
    if (command == kMenuShowClicks) {
        bool on = !ShowClicks();
        SetShowClicks(on);
        WriteUserNumber(user_setting::kShowClicks, on ? 1 : 0);
    } else if (command == kMenuFullScreenAll) {
        SetFullScreenChoice(kAllMonitorsChoice);
    } else if (command >= kMenuFullScreenMonitor && !menuMonitors.empty() &&
               command <= MonitorCommand(static_cast<int>(menuMonitors.size()) - 1)) {
        int index = static_cast<int>((command - kMenuFullScreenMonitor) / kMenuFullScreenStep);
        SetFullScreenChoice(menuMonitors[static_cast<size_t>(index)].device);
    } else if (command == kMenuSoundDefault) {
        SetSoundSource("");
        SetSoundPair(false);
    } else if (command > kMenuSoundDefault && command <= DeviceCommand(static_cast<int>(menuDevices.size()) - 1)) {
        int index = static_cast<int>((command - kMenuSoundDefault) / kMenuSoundDeviceStep) - 1;
        SetSoundSource(menuDevices[static_cast<size_t>(index)]);
        SetSoundPair(false);
    } else if (command == kMenuSoundPair) {
        SetSoundPair(true);
    } else {
        return false;
    }
    UpdateChecks(window);
    return true;
}
