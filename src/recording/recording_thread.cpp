// The recording thread (being built: it waits for Stop and puts the captions back, writing no
// file yet).
#include "recording/recording_thread.h"

#include "app/encoded_texts.h"
#include "app/text_codec.h"
#include "recording/recorder_state.h"
#include "res/resource.h"

UINT __cdecl RecordingThread(LPVOID) {
    while (recorderState.isIdle.load() == 0) {
        Sleep(10);
    }
    SetDlgItemTextA(recorderState.mainWindow, IDC_STOP, DecodeText(encoded_text::kStopAfterRecording).c_str());
    SetDlgItemTextA(recorderState.mainWindow, IDC_START, DecodeText(encoded_text::kStartAfterRecording).c_str());
    return 0;
}
