// Reads a decimal number the way strtol does in base 10, clamped to the 32-bit range.
#pragma once

#include <cstdint>
#include <string>

// Leading white space is skipped, an optional sign taken, then digits up to the first
// other character; whatever follows is ignored. No digits reads as 0; a number outside
// the signed 32-bit range reads as the nearest limit. Never fails.
int32_t ReadDecimal(const std::string& text);
