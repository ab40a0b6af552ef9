// Posts the program's hot-key messages the moment the test asks, and says when: reads "start",
// "stop" or "pause" lines from stdin, posts WM_HOTKEY with that atom's value to the control window
// and prints "posted NAME TIME" with the timeGetTime() of the post. A process that lives through
// the test, so a post costs no Wine start-up. Ends at the end of its input.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <string>

int main() {
    timeBeginPeriod(1);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        std::string atom = "hotkeyqorvam";
        if (std::strcmp(line, "stop") == 0) {
            atom += "2";
        } else if (std::strcmp(line, "pause") == 0) {
            atom += "3";
        } else if (std::strcmp(line, "start") != 0) {
            std::printf("unknown %s\n", line);
            std::fflush(stdout);
            continue;
        }
        HWND window = FindWindowA("#32770", "Vant Recorder v9.0");
        ATOM id = GlobalAddAtomA(atom.c_str());
        DWORD now = timeGetTime();
        bool posted = window != nullptr && PostMessageA(window, WM_HOTKEY, id, 0);
        std::printf("%s %s %lu\n", posted ? "posted" : "failed", line, static_cast<unsigned long>(now));
        std::fflush(stdout);
    }
    return 0;
}
