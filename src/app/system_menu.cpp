// The system menu's options: the list of sound sources with the one in use checked, and the
// visible clicks toggle; each choice is remembered for the user at once.
#include "app/system_menu.h"

#include "res/encoded_texts.h"
#include "app/pause_control.h"
#include "framework/text_codec.h"
#include "framework/settings_store.h"
#include "audio/sound_source.h"
#include "audio/sound_source_choice.h"
#include "video/click_overlay.h"

#include <string>
#include <vector>

namespace {

// The devices as listed when the menu was filled; Wine lists them once per process anyway.
std::vector<std::string> menuDevices;

UINT DeviceCommand(int index) {
    return kMenuSoundDefault + kMenuSoundDeviceStep * static_cast<UINT>(index + 1);
}

void UpdateChecks(HWND window) {
    HMENU menu = GetSystemMenu(window, FALSE);
    SoundSourceChoice choice = ChooseSoundSource(menuDevices, SoundSourceName());
    UINT last = DeviceCommand(static_cast<int>(menuDevices.size()) - 1);
    CheckMenuRadioItem(menu, kMenuSoundDefault, last,
                       choice.device < 0 ? kMenuSoundDefault : DeviceCommand(choice.device), MF_BYCOMMAND);
    CheckMenuItem(menu, kMenuShowClicks, MF_BYCOMMAND | (ShowClicks() ? MF_CHECKED : MF_UNCHECKED));
}

} // namespace

void InstallSystemMenu(HWND window) {
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu == nullptr) {
        return;
    }
    SetShowClicks(ReadUserNumber(user_setting::kShowClicks, 0) != 0);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, kMenuPause, DecodeText(encoded_text::kPauseRecording).c_str());
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING | MF_GRAYED, 0, DecodeText(encoded_text::kSoundSourceHeader).c_str());
    AppendMenuA(menu, MF_STRING, kMenuSoundDefault, DecodeText(encoded_text::kSoundSourceDefault).c_str());
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, kMenuShowClicks, DecodeText(encoded_text::kShowClicks).c_str());
    UpdateChecks(window);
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
    } else if (command == kMenuSoundDefault) {
        SetSoundSource("");
    } else if (command > kMenuSoundDefault && command <= DeviceCommand(static_cast<int>(menuDevices.size()) - 1)) {
        int index = static_cast<int>((command - kMenuSoundDefault) / kMenuSoundDeviceStep) - 1;
        SetSoundSource(menuDevices[static_cast<size_t>(index)]);
    } else {
        return false;
    }
    UpdateChecks(window);
    return true;
}
