#pragma once
// What the live tests expect of the stand-in neural voice in the running engine program.
#include <cmath>

namespace zptest {

// The stand-in voice sings a sine at the stand-in pitch model's pitch: bin 160 of 20 cents from 1997.3794 cents.
inline const double kStandInHz = 10.0 * std::pow(2.0, (20.0 * 160 + 1997.3794) / 1200.0);

#ifdef ZP_INSTRUMENTED
// An instrumented build converts slower than real time on a small machine: there the cable is only checked for sound.
inline constexpr bool kKeepsRealTime = false;
#else
inline constexpr bool kKeepsRealTime = true;
#endif

}  // namespace zptest
