// A message box on a thread of its own, so that the recording goes on while it is open.
#include "audio/sound_notice.h"

#include "framework/afx_message_box.h"
#include "framework/afx_string.h"
#include "framework/afx_thread.h"
#include "framework/text_codec.h"
#include "framework/user_notice.h"

#include <memory>

namespace {

UINT __cdecl NoticeThread(LPVOID parameter) {
    TellUser(static_cast<const char*>(parameter));
    return 0;
}

UINT __cdecl FilledNoticeThread(LPVOID parameter) {
    std::unique_ptr<std::string> text(static_cast<std::string*>(parameter));
    AfxMessageBox(text->c_str(), MB_OK | MB_ICONWARNING, 0);
    return 0;
}

} // namespace

void ShowSoundNotice(const char* encodedText) {
    // Dropping the thread object leaves the box open until the user closes it.
    if (!AfxBeginThread(NoticeThread, const_cast<char*>(encodedText))) {
        NoticeThread(const_cast<char*>(encodedText));
    }
}

void ShowSoundNoticeAbout(const char* encodedText, const std::string& name) {
    CString notice;
    notice.Format(DecodeText(encodedText).c_str(), name.c_str());
    auto text = std::make_unique<std::string>(notice.str());
    if (AfxBeginThread(FilledNoticeThread, text.get())) {
        text.release();
    }
}
