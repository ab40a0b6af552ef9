// Recording file names from the local start time, and their full paths on the desktop.
#include "avifile/recording_name.h"

#include <cstdio>

// Builds the path in layers: formatted time, file name with copy suffix, then a length-checked
// full path. CreateRecordingFile walks the copies, leaving the disk to its callback.
std::string FormatRecordingName(const RecordingTime& time) {
    char name[96];
    // Six ints of at most 11 characters each plus five separators need 71, so name cannot
    // overflow.
    std::snprintf(name, sizeof(name), "%4d-%.2d-%.2d %.2d-%.2d-%.2d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return name;
}

std::string RecordingFileName(const std::string& name, int copy) {
    if (copy <= 1) {
        return name + ".avi";
    }
    return name + " (" + std::to_string(copy) + ").avi";
}

OutputPathResult MakeOutputPath(const std::string& folder, const std::string& name, size_t maxChars, std::string* path,
                                int copy) {
    if (folder.empty()) {
        return OutputPathResult::noFolder;
    }
    std::string full = folder + "\\" + RecordingFileName(name, copy);
    // Counts bytes without the terminating null; a path of exactly maxChars still passes.
    if (full.size() > maxChars) {
        return OutputPathResult::tooLong;
    }
    *path = full;
    return OutputPathResult::ok;
}

OutputPathResult CreateRecordingFile(const std::string& folder, const std::string& name, size_t maxChars,
                                     const std::function<CreateAttempt(const std::string&)>& create,
                                     std::string* path) {
    for (int copy = 1; copy <= kMostRecordingCopies; ++copy) {
        std::string candidate;
        OutputPathResult made = MakeOutputPath(folder, name, maxChars, &candidate, copy);
        // Giving up at once loses nothing: a later copy's suffix only makes the path longer.
        if (made != OutputPathResult::ok) {
            return made;
        }
        switch (create(candidate)) {
        case CreateAttempt::created:
            *path = candidate;
            return OutputPathResult::ok;
        // Leaves only the switch, so the loop goes on to the next copy number.
        case CreateAttempt::nameTaken:
            break;
        case CreateAttempt::failed:
            return OutputPathResult::notCreated;
        }
    }
    return OutputPathResult::notCreated;
}
