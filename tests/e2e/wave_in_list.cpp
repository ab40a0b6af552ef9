// Prints the wave-in devices as a program under this Wine sees them, one "index<TAB>name" a line:
// the end-to-end tests find the system menu's item of a sound source from it.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>

int main() {
    UINT count = waveInGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEINCAPSA caps{};
        if (waveInGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR) {
            std::printf("%u\t%s\n", i, caps.szPname);
        }
    }
    return 0;
}
