// Easing curves: a golden-value table (end points, a quarter point and the midpoint of every curve
// of every family and form), clamping outside 0..1, and the curve names.
#include "stage/easing.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using stage::Ease;

// Rows drive every test here except the mirror one. The name serves twice, as the label on a
// failure and as the text easeName must return.
struct Golden {
  const char* name;
  Ease curve;
  double quarter;  // value at t = 0.25
  double half;     // value at t = 0.5
};

// Expected values computed independently from Penner's equations (back s = 1.70158; elastic with
// period 1/3; bounce with 7.5625 / 2.75), in-out and out-in built from the in curve over halves.
const Golden kTable[] = {
    {"linear", Ease::Linear, 0.25, 0.5},
    {"inQuad", Ease::InQuad, 0.062500000, 0.250000000},
    {"outQuad", Ease::OutQuad, 0.437500000, 0.750000000},
    {"inOutQuad", Ease::InOutQuad, 0.125000000, 0.500000000},
    {"outInQuad", Ease::OutInQuad, 0.375000000, 0.500000000},
    {"inCubic", Ease::InCubic, 0.015625000, 0.125000000},
    {"outCubic", Ease::OutCubic, 0.578125000, 0.875000000},
    {"inOutCubic", Ease::InOutCubic, 0.062500000, 0.500000000},
    {"outInCubic", Ease::OutInCubic, 0.437500000, 0.500000000},
    {"inQuart", Ease::InQuart, 0.003906250, 0.062500000},
    {"outQuart", Ease::OutQuart, 0.683593750, 0.937500000},
    {"inOutQuart", Ease::InOutQuart, 0.031250000, 0.500000000},
    {"outInQuart", Ease::OutInQuart, 0.468750000, 0.500000000},
    {"inQuint", Ease::InQuint, 0.000976562, 0.031250000},
    {"outQuint", Ease::OutQuint, 0.762695312, 0.968750000},
    {"inOutQuint", Ease::InOutQuint, 0.015625000, 0.500000000},
    {"outInQuint", Ease::OutInQuint, 0.484375000, 0.500000000},
    {"inSine", Ease::InSine, 0.076120467, 0.292893219},
    {"outSine", Ease::OutSine, 0.382683432, 0.707106781},
    {"inOutSine", Ease::InOutSine, 0.146446609, 0.500000000},
    {"outInSine", Ease::OutInSine, 0.353553391, 0.500000000},
    {"inExpo", Ease::InExpo, 0.005524272, 0.031250000},
    {"outExpo", Ease::OutExpo, 0.823223305, 0.968750000},
    {"inOutExpo", Ease::InOutExpo, 0.015625000, 0.500000000},
    {"outInExpo", Ease::OutInExpo, 0.484375000, 0.500000000},
    {"inCirc", Ease::InCirc, 0.031754163, 0.133974596},
    {"outCirc", Ease::OutCirc, 0.661437828, 0.866025404},
    {"inOutCirc", Ease::InOutCirc, 0.066987298, 0.500000000},
    {"outInCirc", Ease::OutInCirc, 0.433012702, 0.500000000},
    {"inBack", Ease::InBack, -0.064136563, -0.087697500},
    {"outBack", Ease::OutBack, 0.817409688, 1.087697500},
    {"inOutBack", Ease::InOutBack, -0.043848750, 0.500000000},
    {"outInBack", Ease::OutInBack, 0.543848750, 0.500000000},
    {"inElastic", Ease::InElastic, -0.005524272, -0.015625000},
    {"outElastic", Ease::OutElastic, 0.911611652, 1.015625000},
    {"inOutElastic", Ease::InOutElastic, -0.007812500, 0.500000000},
    {"outInElastic", Ease::OutInElastic, 0.507812500, 0.500000000},
    {"inBounce", Ease::InBounce, 0.027343750, 0.234375000},
    {"outBounce", Ease::OutBounce, 0.472656250, 0.765625000},
    {"inOutBounce", Ease::InOutBounce, 0.117187500, 0.500000000},
    {"outInBounce", Ease::OutInBounce, 0.382812500, 0.500000000},
};

// The table is written to nine decimals, so a row can be off by about 5e-10: inQuint at 0.25 is
// 0.0009765625, written 0.000976562. The tolerance has to stay above that.
constexpr double kTol = 1e-6;

// Counts on the enumerators running from 0 without gaps and OutInBounce being the last. A curve
// added after it needs both expectations changed as well as a new row.
TEST(Easing, TableCoversEveryCurveOnce) {
  std::set<int> seen;
  for (const Golden& g : kTable) seen.insert(static_cast<int>(g.curve));
  // The set drops repeats, so a curve listed twice in place of another leaves it short of 41
  // (linear plus ten families of four forms).
  EXPECT_EQ(seen.size(), static_cast<size_t>(Ease::OutInBounce) + 1);
  // Catches a surplus row, which the set would hide: 42 rows with one repeated still give 41
  // distinct curves.
  EXPECT_EQ(sizeof(kTable) / sizeof(kTable[0]), static_cast<size_t>(Ease::OutInBounce) + 1);
}

TEST(Easing, GoldenValues) {
  for (const Golden& g : kTable) {
    SCOPED_TRACE(g.name);
    EXPECT_NEAR(stage::ease(g.curve, 0.0), 0.0, kTol);
    EXPECT_NEAR(stage::ease(g.curve, 1.0), 1.0, kTol);
    // The quarter point tells in-out from out-in, since both give 0.5 at the midpoint. For Quad,
    // in-out is in(0.5) / 2 = 0.125 and out-in is out(0.5) / 2 = 0.375.
    EXPECT_NEAR(stage::ease(g.curve, 0.25), g.quarter, kTol);
    EXPECT_NEAR(stage::ease(g.curve, 0.5), g.half, kTol);
  }
}

// Compares with no tolerance, so even a last-bit rounding error at either end fails, which
// GoldenValues would let through.
TEST(Easing, EndPointsAreExact) {
  for (const Golden& g : kTable) {
    EXPECT_EQ(stage::ease(g.curve, 0.0), 0.0) << g.name;
    EXPECT_EQ(stage::ease(g.curve, 1.0), 1.0) << g.name;
  }
}

// Without clamping, inQuad would give 0.25 at -0.5 and 2.25 at 1.5.
TEST(Easing, ClampsProgressOutsideZeroToOne) {
  for (const Golden& g : kTable) {
    EXPECT_EQ(stage::ease(g.curve, -0.5), 0.0) << g.name;
    EXPECT_EQ(stage::ease(g.curve, 1.5), 1.0) << g.name;
  }
}

TEST(Easing, NamesAreLowerCamelCase) {
  for (const Golden& g : kTable) EXPECT_EQ(stage::easeName(g.curve), g.name);
}

TEST(Easing, OutIsTheMirrorOfIn) {
  const Ease ins[] = {Ease::InQuad, Ease::InCubic, Ease::InSine, Ease::InBack, Ease::InBounce};
  for (Ease in : ins) {
    // Relies on each Out enumerator directly following its In; reordering the enum would compare
    // the wrong pair.
    Ease out = static_cast<Ease>(static_cast<int>(in) + 1);
    // Samples run from 0.05 to 0.95. Near t = 0.25, inQuad(0.75) = 0.5625, so outQuad must give
    // 0.4375. Both sides are computed, not read from the rounded table, which allows the much
    // tighter tolerance.
    for (double t = 0.05; t < 1; t += 0.1) EXPECT_NEAR(stage::ease(out, t), 1 - stage::ease(in, 1 - t), 1e-12);
  }
}

}  // namespace
