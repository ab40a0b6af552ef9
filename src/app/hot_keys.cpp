// Registration of the recording hot keys and the notice when one is taken.
#include "app/hot_keys.h"

#include "res/encoded_texts.h"
#include "framework/text_codec.h"
#include "framework/wide_text.h"
#include "framework/afx_message_box.h"
#include "framework/afx_string.h"
#include "framework/afx_thread.h"

#include <memory>
#include <string>

namespace {

struct RecordingHotKey {
    ATOM (*atom)();
    UINT modifiers;
    UINT key;
    const char* name;
};

// A held key sends one message (Windows 7 and later); older systems and Wine ignore the bit and
// repeat, which the pause toggle filters out itself.
constexpr UINT kNoRepeat = MOD_NOREPEAT;

// The defaults of the hidden key lists: Ctrl with F9, Ctrl with F10.
const RecordingHotKey kHotKeys[] = {
    {AddStartAtom, MOD_CONTROL | kNoRepeat, VK_F9, "Ctrl+F9"},
    {AddStopAtom, MOD_CONTROL | kNoRepeat, VK_F10, "Ctrl+F10"},
    // Pause and resume.
    {AddPauseAtom, MOD_CONTROL | kNoRepeat, VK_F11, "Ctrl+F11"},
};
constexpr int kHotKeyCount = sizeof(kHotKeys) / sizeof(kHotKeys[0]);

// Which keys this program holds; touched on the user-interface thread only.
bool registered[kHotKeyCount] = {};

UINT __cdecl ShowHotKeyNotice(LPVOID parameter) {
    std::unique_ptr<std::wstring> text(static_cast<std::wstring*>(parameter));
    AfxMessageBox(text->c_str(), MB_OK | MB_ICONINFORMATION, 0);
    return 0;
}

} // namespace

ATOM AddStartAtom() {
    std::string name = "hotkey";
    name += "qorvam";
    return GlobalAddAtomA(name.c_str());
}

ATOM AddStopAtom() {
    std::string name = "hotkey";
    name += "qorvam2";
    return GlobalAddAtomA(name.c_str());
}

ATOM AddPauseAtom() {
    std::string name = "hotkey";
    name += "qorvam3";
    return GlobalAddAtomA(name.c_str());
}

void RegisterRecordingHotKeys(HWND window) {
    std::string taken;
    for (int i = 0; i < kHotKeyCount; ++i) {
        const RecordingHotKey& hotKey = kHotKeys[i];
        registered[i] = RegisterHotKey(window, hotKey.atom(), hotKey.modifiers, hotKey.key) != 0;
        if (!registered[i]) {
            if (!taken.empty()) {
                taken += ", ";
            }
            taken += hotKey.name;
        }
    }
    if (taken.empty()) {
        return;
    }
    CString notice;
    notice.Format(DecodeText(encoded_text::kHotKeyTaken).c_str(), taken.c_str());
    // On its own thread: a modal box here would hold up the start-up of the control window.
    // The keys' names are ASCII, which code page 936 holds as they are.
    auto text = std::make_unique<std::wstring>(WideFromStored(notice.str()));
    if (AfxBeginThread(ShowHotKeyNotice, text.get()) != nullptr) {
        // The thread owns it now.
        text.release();
    }
}

void UnregisterRecordingHotKeys(HWND window) {
    for (int i = 0; i < kHotKeyCount; ++i) {
        if (registered[i]) {
            UnregisterHotKey(window, kHotKeys[i].atom());
            registered[i] = false;
        }
    }
}
