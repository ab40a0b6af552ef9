// Field extraction that steps over double-byte characters.
#include "framework/sub_string.h"

bool IsCp936LeadByte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

bool IsNeverLeadByte(unsigned char) {
    return false;
}

namespace {

// The next separator at or after p, skipping the trail byte of every double-byte character.
const char* FindSeparator(const char* p, char separator, LeadBytePredicate isLead) {
    while (*p != '\0') {
        if (*p == separator) {
            return p;
        }
        if (isLead(static_cast<unsigned char>(*p)) && p[1] != '\0') {
            p += 2;
        } else {
            p += 1;
        }
    }
    return nullptr;
}

} // namespace

bool ExtractSubString(std::string& field, const char* text, int index, char separator, LeadBytePredicate isLead) {
    field.clear();
    if (text == nullptr || index < 0) {
        return false;
    }
    const char* start = text;
    for (int i = 0; i < index; ++i) {
        const char* sep = FindSeparator(start, separator, isLead);
        if (sep == nullptr) {
            return false;
        }
        start = sep + 1;
    }
    const char* end = FindSeparator(start, separator, isLead);
    field = end ? std::string(start, end) : std::string(start);
    return true;
}
