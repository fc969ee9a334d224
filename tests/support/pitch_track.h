#pragma once

// Fundamental-frequency estimate for the tests, computed in double precision independently of the code under test.

#include <cstddef>
#include <vector>

namespace pitch {

// The fundamental of x in Hz around sample `centre`, between loHz and hiHz, by the YIN difference function over a
// window of 30 ms; 0 when the window does not fit into x.
inline double yin(const std::vector<float>& x, std::size_t centre, double rate, double loHz, double hiHz) {
  const auto window = static_cast<std::size_t>(0.030 * rate);
  const auto maxLag = static_cast<std::size_t>(rate / loHz) + 1;
  const auto minLag = static_cast<std::size_t>(rate / hiHz);
  if (centre < window / 2 || centre - window / 2 + window + maxLag + 1 > x.size()) return 0.0;
  const std::size_t start = centre - window / 2;
  std::vector<double> d(maxLag + 2, 0.0);
  for (std::size_t lag = 1; lag < d.size(); ++lag) {
    double sum = 0.0;
    for (std::size_t j = 0; j < window; ++j) {
      const double diff = static_cast<double>(x[start + j]) - x[start + j + lag];
      sum += diff * diff;
    }
    d[lag] = sum;
  }
  // Cumulative mean normalised difference; the first dip under the threshold is the period.
  std::vector<double> cmnd(d.size(), 1.0);
  double running = 0.0;
  for (std::size_t lag = 1; lag < d.size(); ++lag) {
    running += d[lag];
    cmnd[lag] = running > 0.0 ? d[lag] * static_cast<double>(lag) / running : 1.0;
  }
  std::size_t best = minLag;
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
    if (cmnd[lag] < cmnd[best]) best = lag;
  }
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
    if (cmnd[lag] < 0.2) {
      while (lag + 1 <= maxLag && cmnd[lag + 1] < cmnd[lag]) ++lag;
      best = lag;
      break;
    }
  }
  // Parabolic refinement of the dip.
  double period = static_cast<double>(best);
  if (best > 1 && best + 1 < cmnd.size()) {
    const double a = cmnd[best - 1], b = cmnd[best], c = cmnd[best + 1];
    const double denom = a - 2.0 * b + c;
    if (denom > 0.0) period += 0.5 * (a - c) / denom;
  }
  return rate / period;
}

}  // namespace pitch
