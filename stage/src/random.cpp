// The seedable generator: whole numbers uniform over a closed range, and reals in [0, 1).
#include "stage/random.h"

namespace stage {

int Random::random(int lo, int hi) {
  if (hi <= lo) return lo;
  std::uniform_int_distribution<int> d(lo, hi);
  return d(gen_);
}

double Random::random01() {
  // 53 random bits: exact and independent of the standard library's distribution code.
  return static_cast<double>(gen_() >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace stage
