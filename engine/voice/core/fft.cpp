#include "voice/core/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

void zpFft(float* data, int n, int sign) {
  const int len = 2 * n;

  // Bit-reversal permutation over the interleaved array.
  for (int i = 2; i < len - 2; i += 2) {
    int j = 0;
    for (int bitm = 2; bitm < len; bitm <<= 1) {
      if (i & bitm) j++;
      j <<= 1;
    }
    if (i < j) {
      std::swap(data[i], data[j]);
      std::swap(data[i + 1], data[j + 1]);
    }
  }

  // Decimation-in-time butterflies; the twiddle factor advances by recurrence within a stage.
  const long stages = static_cast<long>(std::log(static_cast<double>(n)) / std::log(2.0) + 0.5);
  int le = 2;
  for (long stage = 0; stage < stages; stage++) {
    le <<= 1;
    const int le2 = le >> 1;
    float ur = 1.0f;
    float ui = 0.0f;
    const float arg = std::numbers::pi_v<float> / static_cast<float>(le2 >> 1);
    const float wr = std::cos(arg);
    const float wi = static_cast<float>(sign) * std::sin(arg);
    for (int j = 0; j < le2; j += 2) {
      for (int i = j; i < len; i += le) {
        float* p = data + i;
        float* q = data + i + le2;
        const float tr = q[0] * ur - q[1] * ui;
        const float ti = q[0] * ui + q[1] * ur;
        q[0] = p[0] - tr;
        q[1] = p[1] - ti;
        p[0] += tr;
        p[1] += ti;
      }
      const float nextUr = ur * wr - ui * wi;
      ui = ur * wi + ui * wr;
      ur = nextUr;
    }
  }
}
