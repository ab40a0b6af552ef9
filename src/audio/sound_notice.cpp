// A message box on a thread of its own, so that the recording goes on while it is open.
#include "audio/sound_notice.h"

#include "app/text_codec.h"
#include "framework/afx_message_box.h"
#include "framework/afx_thread.h"

namespace {

UINT __cdecl NoticeThread(LPVOID parameter) {
    AfxMessageBox(DecodeText(static_cast<const char*>(parameter)).c_str(), MB_OK | MB_ICONWARNING);
    return 0;
}

} // namespace

void ShowSoundNotice(const char* encodedText) {
    // Dropping the thread object leaves the box open until the user closes it.
    if (!AfxBeginThread(NoticeThread, const_cast<char*>(encodedText))) {
        NoticeThread(const_cast<char*>(encodedText));
    }
}
