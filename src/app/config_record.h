// The built-in configuration record: nine "|"-separated fields, checked at start-up for its
// marker and version. Parsing is kept apart from the built-in text so that other records can be
// fed to it. Pure C++.
#pragma once

#include "framework/sub_string.h"

#include <string>

struct ConfigRecord {
    static constexpr int kFieldCount = 9;
    std::string fields[kFieldCount];

    enum class Check { ok, badMarker, newerVersion };

    // The newest record version this program reads.
    static constexpr double kNewestVersion = 1.1;

    static ConfigRecord Parse(const char* text, LeadBytePredicate isLead);
    Check Validate() const;

    const std::string& marker() const { return fields[0]; }
    const std::string& version() const { return fields[1]; }
    const std::string& homePage() const { return fields[2]; }
    const std::string& ddrawLibrary() const { return fields[5]; }
    const std::string& ddrawEntry() const { return fields[6]; }
    const std::string& codec() const { return fields[7]; }
};

// The record the program carries, assembled at run time.
std::string BuiltInConfigText();
