// Recording file names from the local start time, and their full paths on the desktop.
#include "recording/recording_name.h"

#include <cstdio>

std::string FormatRecordingName(const RecordingTime& time) {
    char name[96];
    std::snprintf(name, sizeof(name), "%4d-%.2d-%.2d %.2d-%.2d-%.2d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return name;
}

OutputPathResult MakeOutputPath(const std::string& folder, const std::string& name, size_t maxChars,
                                std::string* path) {
    if (folder.empty()) {
        return OutputPathResult::noFolder;
    }
    std::string full = folder + "\\" + name + ".avi";
    if (full.size() > maxChars) {
        return OutputPathResult::tooLong;
    }
    *path = full;
    return OutputPathResult::ok;
}
