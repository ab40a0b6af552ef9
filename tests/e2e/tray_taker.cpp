// Does to the program's tray icon from outside what an Explorer restart does: takes the icon
// away, and tells every top-level window that the taskbar is back.
//   tray_taker take HWND ID   removes the icon (window, id); exit 0 when the shell had it
//   tray_taker has HWND ID    exit 0 when the shell has the icon (a modify that changes nothing)
//   tray_taker broadcast      sends the registered "TaskbarCreated" message to all windows
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>

namespace {

NOTIFYICONDATAW IconOf(const char* window, const char* id) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoul(window, nullptr, 0)));
    icon.uID = static_cast<UINT>(std::strtoul(id, nullptr, 0));
    return icon;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "take") == 0) {
        NOTIFYICONDATAW icon = IconOf(argv[2], argv[3]);
        return Shell_NotifyIconW(NIM_DELETE, &icon) ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "has") == 0) {
        NOTIFYICONDATAW icon = IconOf(argv[2], argv[3]);
        icon.uFlags = 0;
        return Shell_NotifyIconW(NIM_MODIFY, &icon) ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "broadcast") == 0) {
        UINT message = RegisterWindowMessageW(L"TaskbarCreated");
        return message != 0 && PostMessageW(HWND_BROADCAST, message, 0, 0) ? 0 : 1;
    }
    return 2;
}
