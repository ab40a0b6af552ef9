// Reads and drives windows of other processes from outside, for the tests: finds windows,
// prints their texts, states, list entries and message boxes, posts messages.
// Output is one record per line, fields separated by tabs, texts in the system code page (or UTF-8).
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HWND ParseWindow(const char* text) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(strtoul(text, nullptr, 0)));
}

const char* OrNull(const char* text) {
    return std::strcmp(text, "-") == 0 ? nullptr : text;
}

// With --utf8 first, texts are read as UTF-16 and printed as UTF-8: on a system whose code page
// lacks some of a window's characters the 8-bit texts would hold "?" in their place.
bool utf8Output = false;

UINT OutputCodePage() {
    return utf8Output ? CP_UTF8 : CP_ACP;
}

std::string WindowText(HWND window) {
    if (utf8Output) {
        wchar_t wide[1024] = {};
        SendMessageTimeoutW(window, WM_GETTEXT, sizeof(wide) / sizeof(wide[0]), reinterpret_cast<LPARAM>(wide),
                            SMTO_ABORTIFHUNG, 2000, nullptr);
        char text[4096] = {};
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof(text), nullptr, nullptr);
        return text;
    }
    char text[1024] = {};
    // WM_GETTEXT reaches controls of other processes, where GetWindowText would not.
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
    return text;
}

void PrintWindow(HWND window) {
    char className[256] = {};
    GetClassNameA(window, className, sizeof(className));
    RECT rect{};
    GetWindowRect(window, &rect);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    std::printf("%#lx\t%s\t%s\t%ld\t%ld\t%ld\t%ld\t%d\t%d\t%#lx\t%#lx\t%lu\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)), className, WindowText(window).c_str(),
                rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, IsWindowVisible(window) ? 1 : 0,
                IsIconic(window) ? 1 : 0, static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)), pid);
}

BOOL CALLBACK PrintEach(HWND window, LPARAM) {
    PrintWindow(window);
    return TRUE;
}

// Handles of one process in the system's handle table: Wine answers GetProcessHandleCount for
// another process with 0, but lists every handle in this table.
unsigned long HandlesInSystemTable(DWORD pid) {
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        return 0;
    }
    std::string buffer(1 << 16, '\0');
    for (;;) {
        ULONG needed = 0;
        LONG status = query(SystemHandleInformation, &buffer[0], static_cast<ULONG>(buffer.size()), &needed);
        if (status == 0) {
            break;
        }
        if (status != static_cast<LONG>(0xC0000004) || buffer.size() > (256u << 20)) { // STATUS_INFO_LENGTH_MISMATCH
            return 0;
        }
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
    }
    auto* table = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(buffer.data());
    unsigned long count = 0;
    for (ULONG i = 0; i < table->Count; ++i) {
        count += table->Handle[i].OwnerPid == pid ? 1 : 0;
    }
    return count;
}

BOOL CALLBACK PrintMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM) {
    MONITORINFOEXA info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(monitor, &info)) {
        const RECT& r = info.rcMonitor;
        std::printf("monitor\t%s\t%ld\t%ld\t%ld\t%ld\t%s\n", info.szDevice, r.left, r.top, r.right - r.left,
                    r.bottom - r.top, (info.dwFlags & MONITORINFOF_PRIMARY) ? "primary" : "-");
    }
    return TRUE;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: wininfo [--utf8] list | find CLASS|- TITLE|- | info HWND | text HWND ID | check HWND ID |\n"
                 "       enabled HWND ID | combo HWND ID | post HWND MSG WPARAM LPARAM | click HWND ID |\n"
                 "       foreground | msgboxes | atom NAME | item HWND ID | move HWND X Y |\n"
                 "       hold-hotkey MODIFIERS VK SECONDS | watch HWND ID MILLISECONDS |\n"
                 "       procinfo PID | monitors | codepage\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--utf8") == 0) {
        utf8Output = true;
        --argc;
        ++argv;
    }
    if (argc < 2) {
        return Usage();
    }
    std::string command = argv[1];
    if (command == "list") {
        EnumWindows(PrintEach, 0);
        return 0;
    }
    if (command == "find" && argc == 4) {
        HWND window = FindWindowA(OrNull(argv[2]), OrNull(argv[3]));
        if (window == nullptr) {
            return 1;
        }
        PrintWindow(window);
        return 0;
    }
    if (command == "info" && argc == 3) {
        HWND window = ParseWindow(argv[2]);
        if (!IsWindow(window)) {
            return 1;
        }
        PrintWindow(window);
        return 0;
    }
    if (command == "foreground") {
        HWND window = GetForegroundWindow();
        if (window == nullptr) {
            return 1;
        }
        PrintWindow(window);
        return 0;
    }
    if (command == "monitors") {
        // "monitor NAME X Y WIDTH HEIGHT primary|-" a line each, then "virtual X Y WIDTH HEIGHT" and "dpi N".
        EnumDisplayMonitors(nullptr, nullptr, PrintMonitor, 0);
        std::printf("virtual\t%d\t%d\t%d\t%d\n", GetSystemMetrics(SM_XVIRTUALSCREEN),
                    GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN),
                    GetSystemMetrics(SM_CYVIRTUALSCREEN));
        HDC screen = GetDC(nullptr);
        std::printf("dpi\t%d\n", GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
        return 0;
    }
    if (command == "codepage") {
        std::printf("%u\n", GetACP());
        return 0;
    }
    if (command == "atom" && argc == 3) {
        std::printf("%u\n", GlobalAddAtomA(argv[2]));
        return 0;
    }
    if (command == "procinfo" && argc == 3) {
        // What a leak shows in, read from outside: "handles H gdi G user U workingset W private P peak K"
        // (memory in bytes).
        DWORD pid = static_cast<DWORD>(strtoul(argv[2], nullptr, 0));
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
        if (process == nullptr) {
            return 1;
        }
        DWORD handles = 0;
        PROCESS_MEMORY_COUNTERS_EX memory{};
        memory.cb = sizeof(memory);
        bool read = GetProcessHandleCount(process, &handles) &&
                    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
        if (read && handles == 0) {
            handles = HandlesInSystemTable(pid);
        }
        if (read) {
            std::printf("handles %lu gdi %lu user %lu workingset %lu private %lu peak %lu\n",
                        static_cast<unsigned long>(handles), GetGuiResources(process, GR_GDIOBJECTS),
                        GetGuiResources(process, GR_USEROBJECTS), static_cast<unsigned long>(memory.WorkingSetSize),
                        static_cast<unsigned long>(memory.PrivateUsage),
                        static_cast<unsigned long>(memory.PeakWorkingSetSize));
        }
        CloseHandle(process);
        return read ? 0 : 1;
    }
    if (command == "hold-hotkey" && argc == 5) {
        // Holds a system-wide hot key for a while, as another program would; prints "held" once it has it.
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        UINT modifiers = static_cast<UINT>(strtoul(argv[2], nullptr, 0));
        UINT key = static_cast<UINT>(strtoul(argv[3], nullptr, 0));
        if (!RegisterHotKey(nullptr, 1, modifiers, key)) {
            std::printf("refused\t%lu\n", GetLastError());
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(strtoul(argv[4], nullptr, 0) * 1000));
        UnregisterHotKey(nullptr, 1);
        return 0;
    }
    if (command == "msgboxes") {
        // A message box is a top-level dialog with its text in control 65535.
        HWND box = nullptr;
        while ((box = FindWindowExA(nullptr, box, "#32770", nullptr)) != nullptr) {
            HWND text = GetDlgItem(box, 0xFFFF);
            if (text != nullptr && IsWindowVisible(box)) {
                DWORD pid = 0;
                GetWindowThreadProcessId(box, &pid);
                std::printf("%#lx\t%s\t%s\t%lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(box)),
                            WindowText(box).c_str(), WindowText(text).c_str(), pid);
            }
        }
        return 0;
    }
    if (argc < 4 && command != "post") {
        return Usage();
    }
    HWND window = ParseWindow(argv[2]);
    if (!IsWindow(window)) {
        std::fprintf(stderr, "wininfo: no window %s\n", argv[2]);
        return 1;
    }
    if (command == "move" && argc == 5) {
        int x = static_cast<int>(strtol(argv[3], nullptr, 0));
        int y = static_cast<int>(strtol(argv[4], nullptr, 0));
        return SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
    }
    if (command == "post" && argc == 6) {
        UINT message = static_cast<UINT>(strtoul(argv[3], nullptr, 0));
        WPARAM wParam = static_cast<WPARAM>(strtoul(argv[4], nullptr, 0));
        LPARAM lParam = static_cast<LPARAM>(strtol(argv[5], nullptr, 0));
        return PostMessageA(window, message, wParam, lParam) ? 0 : 1;
    }
    HWND control = GetDlgItem(window, static_cast<int>(strtol(argv[3], nullptr, 0)));
    if (control == nullptr) {
        std::fprintf(stderr, "wininfo: no control %s\n", argv[3]);
        return 1;
    }
    if (command == "watch" && argc == 5) {
        // Every text the control shows during the time given, with the milliseconds since the start:
        // catches captions that stand only for moments.
        DWORD length = static_cast<DWORD>(strtoul(argv[4], nullptr, 0));
        DWORD start = GetTickCount();
        std::string last;
        bool first = true;
        std::printf("ready\n");
        std::fflush(stdout);
        for (DWORD now = start; now - start < length; now = GetTickCount()) {
            std::string text = WindowText(control);
            if (first || text != last) {
                std::printf("%lu\t%s\n", static_cast<unsigned long>(now - start), text.c_str());
                std::fflush(stdout);
                last = text;
                first = false;
            }
            Sleep(1);
        }
        return 0;
    }
    if (command == "item") {
        // The control as a window record: its screen rectangle is where a click lands.
        PrintWindow(control);
    } else if (command == "text") {
        std::printf("%s\n", WindowText(control).c_str());
    } else if (command == "check") {
        std::printf("%ld\n", static_cast<long>(SendMessageA(control, BM_GETCHECK, 0, 0)));
    } else if (command == "enabled") {
        std::printf("%d\n", IsWindowEnabled(control) ? 1 : 0);
    } else if (command == "click") {
        return PostMessageA(control, BM_CLICK, 0, 0) ? 0 : 1;
    } else if (command == "combo") {
        LRESULT count = SendMessageA(control, CB_GETCOUNT, 0, 0);
        std::printf("%ld\n", static_cast<long>(SendMessageA(control, CB_GETCURSEL, 0, 0)));
        for (LRESULT i = 0; i < count; ++i) {
            // Across processes Wine hands list texts over as UTF-16 whatever the variant: ask for that and convert.
            wchar_t wide[256] = {};
            char entry[512] = {};
            SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide));
            WideCharToMultiByte(OutputCodePage(), 0, wide, -1, entry, sizeof(entry), nullptr, nullptr);
            std::printf("%s\n", entry);
        }
    } else {
        return Usage();
    }
    return 0;
}
