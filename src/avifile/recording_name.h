// The name and full path of a recording's file: the local start time as
// "YYYY-MM-DD hh-mm-ss" plus ".avi", in the desktop folder, with " (2)", " (3)", ... before the
// extension when that name is taken. Pure, so the name, the limits of the path and the choice
// of a free name are tested natively; the recording thread supplies the clock, the folder and
// the file creation.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct RecordingTime {
    int year, month, day, hour, minute, second;
};

// "%4d-%.2d-%.2d %.2d-%.2d-%.2d" of the time's fields, without extension.
std::string FormatRecordingName(const RecordingTime& time);

// name + ".avi" for the first copy of a name, name + " (copy).avi" for copy 2 and on.
std::string RecordingFileName(const std::string& name, int copy);

enum class OutputPathResult {
    ok,
    noFolder,   // the desktop folder is unknown (empty)
    tooLong,    // folder, "\", file name are longer than maxChars
    notCreated, // the file could not be created, or every name up to kMostRecordingCopies is taken
};

// Joins folder, "\" and RecordingFileName(name, copy) into path, with no separator added or
// removed beyond that one backslash. path is left unchanged unless the result is ok.
OutputPathResult MakeOutputPath(const std::string& folder, const std::string& name, size_t maxChars, std::string* path,
                                int copy = 1);

// A recording never replaces a file: the names tried end with " (999)".
constexpr int kMostRecordingCopies = 999;

enum class CreateAttempt {
    created,
    nameTaken, // a file of that name exists; it is left alone
    failed,
};

// Creates the recording's file under the first name that is free: name.avi, then
// "name (2).avi", "name (3).avi", ... create must make a new file and never replace one, so that
// two recordings that race for one name both get a file. path is the created file's.
OutputPathResult CreateRecordingFile(const std::string& folder, const std::string& name, size_t maxChars,
                                     const std::function<CreateAttempt(const std::string&)>& create, std::string* path);
