// Start-up worker thread.
#include "app/startup_worker.h"

#include "app/encoded_texts.h"
#include "app/shell_commands.h"
#include "app/text_codec.h"
#include "framework/afx_message_box.h"
#include "recording/recorder_state.h"
#include "video/screen_grabber.h"

#include <cstdlib>

namespace {

bool IsSystemLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != 0;
}

} // namespace

ConfigRecord::Check ApplyConfigRecord(const char* text) {
    ConfigRecord record = ConfigRecord::Parse(text, IsSystemLeadByte);
    ConfigRecord::Check check = record.Validate();
    if (check == ConfigRecord::Check::BadMarker) {
        AfxMessageBox(DecodeText(encoded_text::kConfigDamaged).c_str(), MB_OK, 0);
        return check;
    }
    if (check == ConfigRecord::Check::NewerVersion) {
        AfxMessageBox(DecodeText(encoded_text::kConfigNewer).c_str(), MB_OK, 0);
        ShellOpen(record.homePage());
        return check;
    }
    recorderState.ddrawLibraryName = record.ddrawLibrary();
    recorderState.ddrawEntryName = record.ddrawEntry();
    recorderState.codecName = record.codec();
    recorderState.startupReady.store(1);
    return check;
}

UINT __cdecl StartupWorker(LPVOID) {
    std::string text = BuiltInConfigText();
    if (ApplyConfigRecord(text.c_str()) != ConfigRecord::Check::Ok) {
        std::exit(1);
    }
    // Start acts from here on; the grabbers' proof, ahead of the first recording, keeps it quick.
    ProveGrabbersAfterStartUp();
    return 0;
}
