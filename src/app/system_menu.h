// The options of the control window live in its system menu (the icon at the top left), so the
// window keeps its layout: the sound source, one item per wave-in device and one for the
// microphone with the computer's sound, the visible clicks, and what full screen records (one item
// per monitor, and all monitors).
#pragma once

#include <windows.h>

// Command ids of the items. The system menu sends them as WM_SYSCOMMAND, whose low four bits the
// system uses: the ids step by 16 and stay below the system's own (0xF000).
constexpr UINT kMenuShowClicks = 0x1000;
constexpr UINT kMenuPause = 0x1010;
constexpr UINT kMenuSoundDefault = 0x1100;
// Device i of the wave-in list: kMenuSoundDefault + 16 * (i + 1).
constexpr UINT kMenuSoundDeviceStep = 0x10;
constexpr int kMenuSoundDeviceLimit = 64;
// The microphone and the computer's sound together: after the devices, beyond their ids.
constexpr UINT kMenuSoundPair = kMenuSoundDefault + kMenuSoundDeviceStep * (kMenuSoundDeviceLimit + 1);
// What full screen records: monitor i of the menu (by number) at kMenuFullScreenMonitor + 16 * i,
// then all monitors; above the sound devices' range. The ids ascend with the items' places, as a
// radio group needs both under Windows (by place) and under Wine (by id).
constexpr UINT kMenuFullScreenMonitor = 0x1600;
constexpr UINT kMenuFullScreenStep = 0x10;
constexpr int kMenuFullScreenMonitorLimit = 16;
constexpr UINT kMenuFullScreenAll = kMenuFullScreenMonitor + kMenuFullScreenStep * kMenuFullScreenMonitorLimit;

// Adds the items to window's system menu and loads the remembered choices. The sound devices'
// items follow on the window's timer kSoundSourceTimer, once the window shows.
void InstallSystemMenu(HWND window);
constexpr UINT_PTR kSoundSourceTimer = 7;
// Adds one item per wave-in device (once); the timer's handler.
void FillSoundSourceItems(HWND window);
// Lists the monitors again, one item each with its number and size (after a display change: the
// items follow the desktop).
void FillFullScreenItems(HWND window);
// Serves a WM_SYSCOMMAND (low bits cleared) of one of the items; false for any other command.
bool OnSystemMenuCommand(HWND window, UINT command);
