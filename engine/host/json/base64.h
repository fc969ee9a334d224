#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Lenient base64 (RFC 4648 standard alphabet): stops at the first '=' or the end, skips every byte outside the
// alphabet, drops an incomplete last group. Reserves 3/4 of the text length once; any thread.
std::vector<uint8_t> base64Decode(std::string_view text);
