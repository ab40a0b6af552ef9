// The chosen sound source: kept by name for the user, matched against the wave-in devices at each
// recording, with one notice per run when the chosen device has gone.
#include "audio/sound_source.h"

#include "res/encoded_texts.h"
#include "framework/text_codec.h"
#include "framework/settings_store.h"
#include "audio/sound_source_choice.h"
#include "framework/afx_message_box.h"
#include "framework/afx_string.h"
#include "framework/afx_thread.h"
#include "framework/win_lock.h"

#include <mmsystem.h>

#include <atomic>
#include <memory>

namespace {

// The user-interface thread writes the choice; the recording thread reads it at each start.
WinLock sourceLock;
bool sourceLoaded = false;
std::string sourceName;

std::atomic<bool> missingTold{false};

UINT __cdecl ShowMissingNotice(LPVOID parameter) {
    std::unique_ptr<std::string> text(static_cast<std::string*>(parameter));
    AfxMessageBox(text->c_str(), MB_OK | MB_ICONWARNING, 0);
    return 0;
}

void TellMissing(const std::string& name) {
    if (missingTold.exchange(true)) {
        return;
    }
    CString notice;
    notice.Format(DecodeText(encoded_text::kSoundSourceMissing).c_str(), name.c_str());
    // On a thread of its own: the recording goes on with the default device meanwhile.
    auto text = std::make_unique<std::string>(notice.str());
    if (AfxBeginThread(ShowMissingNotice, text.get()) != nullptr) {
        text.release();
    }
}

} // namespace

std::vector<std::string> WaveInDeviceNames() {
    std::vector<std::string> names;
    UINT count = waveInGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEINCAPSA caps{};
        if (waveInGetDevCapsA(i, &caps, sizeof(caps)) != MMSYSERR_NOERROR) {
            caps.szPname[0] = '\0';
        }
        caps.szPname[sizeof(caps.szPname) - 1] = '\0';
        names.push_back(caps.szPname);
    }
    return names;
}

std::string SoundSourceName() {
    WinLockGuard guard(sourceLock);
    if (!sourceLoaded) {
        sourceName = ReadUserString(user_setting::kSoundSource, "");
        sourceLoaded = true;
    }
    return sourceName;
}

void SetSoundSource(const std::string& name) {
    {
        WinLockGuard guard(sourceLock);
        sourceName = name;
        sourceLoaded = true;
    }
    WriteUserString(user_setting::kSoundSource, name);
    // A new choice that goes missing later is worth telling again.
    missingTold.store(false);
}

UINT SoundDeviceForRecording() {
    std::string name = SoundSourceName();
    SoundSourceChoice choice = ChooseSoundSource(WaveInDeviceNames(), name);
    if (choice.missing) {
        TellMissing(name);
    }
    return choice.device < 0 ? WAVE_MAPPER : static_cast<UINT>(choice.device);
}
