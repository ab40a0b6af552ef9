// Recording file names from the local start time, and their full paths on the desktop.
#include "avifile/recording_name.h"

#include <cstdio>

std::string FormatRecordingName(const RecordingTime& time) {
    char name[96];
    std::snprintf(name, sizeof(name), "%4d-%.2d-%.2d %.2d-%.2d-%.2d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return name;
}

std::wstring RecordingFileName(const std::wstring& name, int copy) {
    if (copy <= 1) {
        return name + L".avi";
    }
    return name + L" (" + std::to_wstring(copy) + L").avi";
}

OutputPathResult MakeOutputPath(const std::wstring& folder, const std::wstring& name, size_t maxChars,
                                std::wstring* path, int copy) {
    if (folder.empty()) {
        return OutputPathResult::noFolder;
    }
    std::wstring full = folder + L"\\" + RecordingFileName(name, copy);
    if (full.size() > maxChars) {
        return OutputPathResult::tooLong;
    }
    *path = full;
    return OutputPathResult::ok;
}

OutputPathResult CreateRecordingFile(const std::wstring& folder, const std::wstring& name, size_t maxChars,
                                     const std::function<CreateAttempt(const std::wstring&)>& create,
                                     std::wstring* path) {
    for (int copy = 1; copy <= kMostRecordingCopies; ++copy) {
        std::wstring candidate;
        OutputPathResult made = MakeOutputPath(folder, name, maxChars, &candidate, copy);
        if (made != OutputPathResult::ok) {
            return made;
        }
        switch (create(candidate)) {
        case CreateAttempt::created:
            *path = candidate;
            return OutputPathResult::ok;
        case CreateAttempt::nameTaken:
            break;
        case CreateAttempt::failed:
            return OutputPathResult::notCreated;
        }
    }
    return OutputPathResult::notCreated;
}
