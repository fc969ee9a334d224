#pragma once

// The decimal number that the text's leading digits form, 0 when it starts with anything else (space, sign, letter)
// or is empty; LONG_MAX when the digits exceed it. Pure.
long leadingDigitsValue(const char* text);
