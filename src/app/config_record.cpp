// Parsing and checking of the configuration record.
#include "app/config_record.h"

#include <cstdlib>

ConfigRecord ConfigRecord::Parse(const char* text, LeadBytePredicate isLead) {
    ConfigRecord record;
    for (int i = 0; i < kFieldCount; ++i) {
        // A field whose separator is missing stays empty.
        ExtractSubString(record.fields[i], text, i, '|', isLead);
    }
    return record;
}

ConfigRecord::Check ConfigRecord::Validate() const {
    if (marker() != "#") {
        return Check::badMarker;
    }
    // Text that does not read as a number gives 0 and passes.
    if (std::atof(version().c_str()) > kNewestVersion) {
        return Check::newerVersion;
    }
    return Check::ok;
}

std::string BuiltInConfigText() {
    std::string text;
    const char* parts[] = {"#",
                           "1",
                           "http://www.vant-recorder.example/",
                           "http://update.vant-recorder.example/check",
                           "v",
                           "ddraw.dll",
                           "DirectDrawCreate",
                           "X264",
                           ""};
    for (const char* part : parts) {
        text += part;
        text += '|';
    }
    return text;
}
