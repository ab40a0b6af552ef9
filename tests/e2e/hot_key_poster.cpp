// Posts messages to the control window the moment the test asks, and says when: reads lines of
// words from stdin and posts, for each word in turn and at once (a line is a burst): "start",
// "stop" or "pause", WM_HOTKEY with that atom's value; "message:ID:WPARAM:LPARAM" (numbers in C
// notation), that message as any other program could post it. Prints "posted WORD TIME" per
// word with the timeGetTime() of its post. A process that lives through the test, so a post
// costs no Wine start-up. Ends at the end of its input.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// A word's message, or false for a word it does not know.
bool MessageFor(const std::string& word, UINT* message, WPARAM* wParam, LPARAM* lParam) {
    if (word.rfind("message:", 0) == 0) {
        char* rest = nullptr;
        const char* text = word.c_str() + std::strlen("message:");
        *message = static_cast<UINT>(std::strtoul(text, &rest, 0));
        if (*rest != ':') {
            return false;
        }
        *wParam = static_cast<WPARAM>(std::strtoul(rest + 1, &rest, 0));
        if (*rest != ':') {
            return false;
        }
        *lParam = static_cast<LPARAM>(std::strtol(rest + 1, &rest, 0));
        return *rest == '\0';
    }
    std::string atom = "hotkeyqorvam";
    if (word == "stop") {
        atom += "2";
    } else if (word == "pause") {
        atom += "3";
    } else if (word != "start") {
        return false;
    }
    *message = WM_HOTKEY;
    *wParam = GlobalAddAtomA(atom.c_str());
    *lParam = 0;
    return true;
}

} // namespace

int main() {
    timeBeginPeriod(1);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[512];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            UINT message = 0;
            WPARAM wParam = 0;
            LPARAM lParam = 0;
            if (!MessageFor(word, &message, &wParam, &lParam)) {
                std::printf("unknown %s\n", word.c_str());
                continue;
            }
            HWND window = FindWindowA("#32770", "Vant Recorder v9.0");
            DWORD now = timeGetTime();
            bool posted = window != nullptr && PostMessageA(window, message, wParam, lParam);
            std::printf("%s %s %lu\n", posted ? "posted" : "failed", word.c_str(), static_cast<unsigned long>(now));
        }
        std::fflush(stdout);
    }
    return 0;
}
