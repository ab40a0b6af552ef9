// The text the Start button shows while a recording runs: minutes and seconds since Start.
#pragma once

#include <cstdint>
#include <string>

// "%d:%d" of minutes and seconds, no zero padding and no cap on the minutes: 65 s is "1:5",
// 3600 s is "60:0".
std::string ElapsedCaption(uint32_t seconds);
