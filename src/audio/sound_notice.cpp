// A message box on a thread of its own, so that the recording goes on while it is open.
#include "audio/sound_notice.h"

#include "framework/afx_message_box.h"
#include "framework/afx_thread.h"
#include "framework/user_notice.h"
#include "framework/wide_text.h"

#include <memory>

namespace {

UINT __cdecl NoticeThread(LPVOID parameter) {
    TellUser(static_cast<const char*>(parameter));
    return 0;
}

UINT __cdecl FilledNoticeThread(LPVOID parameter) {
    std::unique_ptr<std::wstring> text(static_cast<std::wstring*>(parameter));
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
    // The device's name is in the system's code page, the notice's words in 936: each is made wide
    // on its own and the name put in the place of the "%s".
    auto text = std::make_unique<std::wstring>(StoredText(encodedText));
    size_t at = text->find(L"%s");
    if (at != std::wstring::npos) {
        text->replace(at, 2, WideFromSystem(name));
    }
    if (AfxBeginThread(FilledNoticeThread, text.get())) {
        text.release();
    }
}
