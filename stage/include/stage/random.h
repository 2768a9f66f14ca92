// The app's one seedable random generator. random(lo, hi) is uniform over whole numbers, both bounds
// included; tests seed it to replay a run.
#pragma once
#include <cstdint>
#include <random>

namespace stage {

class Random {
 public:
  explicit Random(uint64_t seed = 1) : gen_(seed) {}
  void seed(uint64_t s) { gen_.seed(s); }
  int random(int lo, int hi);  // uniform over lo..hi, both included (hi < lo gives lo)
  double random01();           // uniform in [0, 1)

 private:
  std::mt19937_64 gen_;
};

}  // namespace stage
