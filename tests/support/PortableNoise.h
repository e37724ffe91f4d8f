#pragma once

#include <cmath>
#include <cstdint>

namespace adccal::test {

// Gaussian noise that is the same on every platform (Box-Muller over a 64-bit LCG): a table
// test of a noisy signal sees the same readings everywhere.
class PortableNoise {
public:
  explicit PortableNoise(std::uint64_t seed) : state_(seed * 2862933555777941757ULL + 3037000493ULL) {}
  double Next(double sigma) {
    const double u1 = Uniform(), u2 = Uniform();
    return sigma * std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

private:
  double Uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
  }
  std::uint64_t state_;
};

}  // namespace adccal::test
