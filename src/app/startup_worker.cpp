// Start-up worker thread.
#include "app/startup_worker.h"

#include "res/encoded_texts.h"
#include "app/shell_commands.h"
#include "app/tell_user.h"
#include "recording/recorder_state.h"
#include "video/screen_grabber.h"

namespace {

bool IsSystemLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != 0;
}

} // namespace

ConfigRecord::Check ApplyConfigRecord(const char* text) {
    ConfigRecord record = ConfigRecord::Parse(text, IsSystemLeadByte);
    ConfigRecord::Check check = record.Validate();
    if (check == ConfigRecord::Check::BadMarker) {
        TellUser(encoded_text::kConfigDamaged);
        return check;
    }
    if (check == ConfigRecord::Check::NewerVersion) {
        TellUser(encoded_text::kConfigNewer);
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
    // The message (and the home page) came first; the window's thread ends the program.
    if (ApplyConfigRecord(text.c_str()) != ConfigRecord::Check::Ok) {
        EndProgramAfterFatal(1);
        return 0;
    }
    // Start acts from here on; the grabbers' proof, ahead of the first recording, keeps it quick.
    ProveGrabbersAfterStartUp();
    return 0;
}
