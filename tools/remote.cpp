// Remote control of a running Vant Recorder: "remote start", "remote stop" and "remote pause" post
// to its control window the WM_HOTKEY that the program's own Ctrl+F9, Ctrl+F10 and Ctrl+F11
// produce, with the value of the start, stop or pause atom as the id. Exit code 0 when posted, 1
// when no control window runs, 2 on misuse.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The control window's class (a dialog) and caption.
constexpr const char kDialogClass[] = "#32770";
constexpr const char kControlCaption[] = "Vant Recorder v9.0";

int Usage() {
    std::fprintf(stderr, "usage: remote start|stop|pause\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return Usage();
    }
    std::string atomName = "hotkey";
    atomName += "qorvam";
    if (std::strcmp(argv[1], "stop") == 0) {
        atomName += "2";
    } else if (std::strcmp(argv[1], "pause") == 0) {
        // Toggles between recording and paused.
        atomName += "3";
    } else if (std::strcmp(argv[1], "start") != 0) {
        return Usage();
    }
    HWND window = FindWindowA(kDialogClass, kControlCaption);
    if (window == nullptr) {
        std::fprintf(stderr, "remote: no %s is running\n", kControlCaption);
        return 1;
    }
    // The atom keeps its value while anyone holds it: the program adds it too, so it is not deleted here.
    ATOM id = GlobalAddAtomA(atomName.c_str());
    if (id == 0 || !PostMessageA(window, WM_HOTKEY, id, 0)) {
        std::fprintf(stderr, "remote: cannot reach the control window\n");
        return 1;
    }
    return 0;
}
