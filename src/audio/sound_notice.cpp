// A message box on a thread of its own, so that the recording goes on while it is open.
#include "audio/sound_notice.h"

#include "framework/user_notice.h"
#include "framework/afx_thread.h"

namespace {

UINT __cdecl NoticeThread(LPVOID parameter) {
    TellUser(static_cast<const char*>(parameter));
    return 0;
}

} // namespace

void ShowSoundNotice(const char* encodedText) {
    // Dropping the thread object leaves the box open until the user closes it.
    if (!AfxBeginThread(NoticeThread, const_cast<char*>(encodedText))) {
        NoticeThread(const_cast<char*>(encodedText));
    }
}
