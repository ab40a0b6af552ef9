// A stand-in "x264vfw.dll" without a DriverProc export, for the test of the forwarding entry.
#include <windows.h>

extern "C" __declspec(dllexport) int NotADriver() {
    return 0;
}
