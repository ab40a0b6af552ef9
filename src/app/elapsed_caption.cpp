// Elapsed-time caption of the Start button.
#include "app/elapsed_caption.h"

#include <cstdio>

std::string ElapsedCaption(uint32_t seconds) {
    char text[32];
    // Both parts fit an int: the minutes of a 32-bit count stay below 2^26.
    std::snprintf(text, sizeof(text), "%d:%d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    return text;
}
