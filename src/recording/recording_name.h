// The name and full path of a recording's file: the local start time as
// "YYYY-MM-DD hh-mm-ss" plus ".avi", in the desktop folder. Pure, so the name and the limits of
// the path are tested natively; the recording thread supplies the clock and the folder.
#pragma once

#include <cstddef>
#include <string>

struct RecordingTime {
    int year, month, day, hour, minute, second;
};

// "%4d-%.2d-%.2d %.2d-%.2d-%.2d" of the time's fields, without extension.
std::string FormatRecordingName(const RecordingTime& time);

enum class OutputPathResult {
    ok,
    noFolder, // the desktop folder is unknown (empty)
    tooLong,  // folder, "\", name and ".avi" are longer than maxChars
};

// Joins folder, "\", name and ".avi" into path, with no separator added or removed beyond that
// one backslash. path is left unchanged unless the result is ok.
OutputPathResult MakeOutputPath(const std::string& folder, const std::string& name, size_t maxChars, std::string* path);
