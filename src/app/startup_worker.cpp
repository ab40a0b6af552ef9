// Start-up worker thread.
#include "app/startup_worker.h"

#include "res/encoded_texts.h"
#include "app/shell_commands.h"
#include "framework/user_notice.h"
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
    if (check == ConfigRecord::Check::badMarker) {
        TellUser(encoded_text::kConfigDamaged);
        return check;
    }
    if (check == ConfigRecord::Check::newerVersion) {
        TellUser(encoded_text::kConfigNewer);
        ShellOpen(record.homePage());
        return check;
    }
    recorderState.config.ddrawLibraryName = record.ddrawLibrary();
    recorderState.config.ddrawEntryName = record.ddrawEntry();
    recorderState.config.codecName = record.codec();
    SetGrabberSettings(GrabberSettings{recorderState.control.mainWindow, recorderState.config.ddrawLibraryName,
                                       recorderState.config.ddrawEntryName});
    recorderState.control.startupReady.store(1);
    return check;
}

UINT __cdecl StartupWorker(LPVOID) {
    std::string text = BuiltInConfigText();
    // The message (and the home page) came first; the window's thread ends the program.
    if (ApplyConfigRecord(text.c_str()) != ConfigRecord::Check::ok) {
        EndProgramAfterFatal(1);
        return 0;
    }
    // Start acts from here on; the grabbers' proof, ahead of the first recording, keeps it quick.
    ProveGrabbersAfterStartUp();
    return 0;
}
