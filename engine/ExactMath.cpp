// exactSin and exactCube (see ExactMath.h), from double-double arithmetic:
// a pair (hi, lo) with |lo| <= ulp(hi) / 2 holds hi + lo to about 106 bits.
// The helpers below are exact under round-to-nearest without fused
// multiply-add (the engine is built with -ffp-contract=off).
//
// sin(x): x is reduced by k * pi/2 (pi/2 in four parts, the first three with
// at most 48 significant bits, so that k * part is exact for k < 32) to
// r = x - k pi/2 as a double-double, accurate to about 2^-150 absolute (to
// 2^-190 for the slow path); the smallest |r| any double up to 48 can give is
// far above that (about 2^-60).
// Then r = j/64 + d with |d| <= 1/128, and sin or cos of r comes from the
// table's sin(j/64) and cos(j/64) (double-doubles, correctly rounded parts)
// and short series in d:
//   fast path  sin r = S + C d + [S (cos d - 1) + C (sin d - d) + low parts]
//              (the bracket in plain doubles), relative error below 2^-63.5
//              (the bracket's roundings, below 2^-66.4 each of the cos d - 1
//              term and the sums, doubled where the result is as small as
//              S / 2; the series cut off below 2^-71); 3 million inputs
//              against MPFR showed at most 2^-65.6;
//   slow path  the same in double-double, with series to d^13 (their terms
//              from d^7 and d^6 on in plain doubles), relative error below
//              about 2^-100.
// The fast result (h, l), h = round(h + l), rounds to h unless h + l lies
// within 2^-62 |h| of the midpoint between h and its neighbour on l's side;
// then the slow path decides. It is taken for about 0.3 % of the inputs.
// With a relative error of 2^-100, a wrong rounding would need the exact
// sine within 2^-100 of a midpoint: tests/engine/exact/ExactMathCheck.cpp
// checks every input the sinc taps can be given against MPFR and finds none.
#include "engine/ExactMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace solvane {
namespace {

struct DD {
  double hi, lo;
};

// a + b exactly, for any a and b.
DD twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, when |a| >= |b| or a is 0.
DD quickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a * b exactly (Dekker's product: the halves of 26 bits multiply exactly).
DD twoProd(double a, double b) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double ta = kSplitter * a, tb = kSplitter * b;
  const double ah = ta - (ta - a), bh = tb - (tb - b);
  const double al = a - ah, bl = b - bh;
  const double p = a * b;
  return {p, (((ah * bh - p) + ah * bl) + al * bh) + al * bl};
}

DD add(DD a, DD b) {
  DD s = twoSum(a.hi, b.hi);
  const DD t = twoSum(a.lo, b.lo);
  s = quickTwoSum(s.hi, s.lo + t.hi);
  return quickTwoSum(s.hi, s.lo + t.lo);
}

DD mul(DD a, DD b) {
  const DD p = twoProd(a.hi, b.hi);
  return quickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DD neg(DD a) { return {-a.hi, -a.lo}; }

// pi/2 = kP1 + kP2 + kP3 + kP4 to about 2^-210; kP1..kP3 have at most 48 bits.
constexpr double kP1 = 0x1.921fb54442d2p+0;
constexpr double kP2 = -0x1.ee59d9cceba4p-50;
constexpr double kP3 = 0x1.b839a252049cp-104;
constexpr double kP4 = 0x1.114cf98e80417p-156;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// 1/n! for n = 2..13 as double-doubles.
constexpr DD kInverseFactorial[] = {
    {0x1p-1, 0x0p+0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6cp-73},
    {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
    {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
};
constexpr DD invFact(int n) { return kInverseFactorial[n - 2]; }

// sin(j/64), its low part, cos(j/64), its low part, j = 0..51 (|r| <= pi/4
// + a little needs j <= 50): each part the double nearest to what remains
// (computed with MPFR).
constexpr double kTable[][4] = {
    {0x0p+0, 0x0p+0, 0x1p+0, 0x0p+0},                                                              // 0/64
    {0x1.fffaaaaeeeed5p-7, -0x1.2ab639a9f0776p-63, 0x1.fff000155549fp-1, 0x1.28a28a03a5ef3p-55},   // 1/64
    {0x1.ffeaaaeeee86fp-6, -0x1.cd406fb224ae2p-60, 0x1.ffc00155527d3p-1, -0x1.3b54492d89b5bp-55},  // 2/64
    {0x1.7fdc01032fba9p-5, -0x1.599bdf46e997ap-59, 0x1.ff7006bfdf99fp-1, -0x1.8b3b560648d5fp-56},  // 3/64
    {0x1.ffaaaeeed4edbp-5, -0x1.2d16d32684b69p-59, 0x1.ff0015549f4d3p-1, 0x1.328387b99426fp-55},   // 4/64
    {0x1.3facb12d1755bp-4, -0x1.921915299468bp-58, 0x1.fe7034129ef6fp-1, -0x1.cbf4337c96f97p-57},  // 5/64
    {0x1.7f701032550e4p-4, 0x1.afc2d1800501ap-60, 0x1.fdc06bf7e6b9bp-1, 0x1.31902b535f8dbp-55},    // 6/64
    {0x1.bf1b78568391dp-4, 0x1.e91841dea4cc8p-58, 0x1.fcf0c800e99b1p-1, 0x1.ea3d786d186acp-57},    // 7/64
    {0x1.feaaeee86ee36p-4, -0x1.afcb2bcc6f03bp-59, 0x1.fc015527d5bd3p-1, 0x1.b68f35094efb8p-55},   // 8/64
    {0x1.1f0d3d7afceafp-3, -0x1.6ef95099769a5p-57, 0x1.faf22263c4bd3p-1, -0x1.52ace133a2769p-58},  // 9/64
    {0x1.3eb312c5d66cbp-3, 0x1.47d666b66cb91p-57, 0x1.f9c340a7cc428p-1, 0x1.c5b6b063b7462p-55},    // 10/64
    {0x1.5e44fcfa126f3p-3, -0x1.6f443063f89b6p-57, 0x1.f874c2e1eecf6p-1, -0x1.c6514e1332b16p-55},  // 11/64
    {0x1.7dc102fbaf2b5p-3, 0x1.5ab50e23c97c3p-59, 0x1.f706bdf9ece1cp-1, -0x1.698c80c36dcb4p-55},   // 12/64
    {0x1.9d252d0cec312p-3, 0x1.9c43d80b1137dp-58, 0x1.f57948cff6797p-1, 0x1.e3a0d3e03b1d4p-57},    // 13/64
    {0x1.bc6f84edc6199p-3, 0x1.9c1a56a7b0cabp-57, 0x1.f3cc7c3b3d16ep-1, -0x1.21a3ad28a3494p-57},   // 14/64
    {0x1.db9e15fb5a5dp-3, -0x1.32e20d6cc6fc2p-57, 0x1.f20073086649fp-1, 0x1.b940416c1984bp-56},    // 15/64
    {0x1.faaeed4f31577p-3, -0x1.15d88508e32b8p-57, 0x1.f01549f7deea1p-1, 0x1.d3c1e99e5cafdp-55},   // 16/64
    {0x1.0cd00cef36436p-2, -0x1.9fb0a0c93e2b4p-56, 0x1.ee0b1fbc0f11cp-1, -0x1.bfd2380bbc3b1p-59},  // 17/64
    {0x1.1c37d64c6b876p-2, 0x1.46076fe0dcff4p-56, 0x1.ebe214f76efa8p-1, -0x1.02f9f12ba543ep-55},   // 18/64
    {0x1.2b8ddc43eb49fp-2, 0x1.1553899f2d807p-57, 0x1.e99a4c3a7cd83p-1, -0x1.2264b1bc53ce8p-55},   // 19/64
    {0x1.3ad129769d3d8p-2, 0x1.03d550487839ap-63, 0x1.e733ea0193d4p-1, -0x1.6428b3546ce13p-55},    // 20/64
    {0x1.4a00c9b0f3d2p-2, 0x1.823ba6bb08eadp-56, 0x1.e4af14b2a449cp-1, -0x1.68ca02e8a6833p-55},    // 21/64
    {0x1.591bc9fa2f597p-2, 0x1.7c74bac3fe0cbp-57, 0x1.e20bf49acd6c1p-1, -0x1.660aec7ef636bp-58},   // 22/64
    {0x1.682138a38d7f7p-2, -0x1.d889202444aadp-56, 0x1.df4ab3ebd875ep-1, -0x1.e2d8a7e6736c4p-55},  // 23/64
    {0x1.7710255764214p-2, -0x1.6ead7314bb6cep-57, 0x1.dc6b7eb995912p-1, 0x1.4b364776dcd35p-58},   // 24/64
    {0x1.85e7a12826949p-2, 0x1.8a40e9b5facep-56, 0x1.d96e82f71a9dcp-1, 0x1.ff61bd5d2039dp-55},     // 25/64
    {0x1.94a6be9f546c5p-2, -0x1.69ce13e683f58p-56, 0x1.d653f073e404p-1, -0x1.76236434bec37p-55},   // 26/64
    {0x1.a34c91cc50ccap-2, -0x1.a310e3b50cecdp-58, 0x1.d31bf8d8d7c06p-1, 0x1.e60dd3089cbddp-56},   // 27/64
    {0x1.b1d8305321617p-2, -0x1.ae242cb99f519p-56, 0x1.cfc6cfa52ad9fp-1, 0x1.8b5b5508f2a0dp-55},   // 28/64
    {0x1.c048b17b140a3p-2, 0x1.19fe6757e9fa7p-57, 0x1.cc54aa2b2972ep-1, 0x1.4ee162ba83a98p-57},    // 29/64
    {0x1.ce9d2e3d4a51fp-2, -0x1.2fc8a12dae298p-57, 0x1.c8c5bf8ce1a84p-1, 0x1.ab3d1a1590123p-56},   // 30/64
    {0x1.dcd4c15329c9ap-2, 0x1.0d4c6e171fd9ap-56, 0x1.c51a48b8b175ep-1, -0x1.1bbb43b9aa88p-57},    // 31/64
    {0x1.eaee8744b05fp-2, -0x1.789b43c9b027dp-58, 0x1.c1528065b7d5p-1, -0x1.892111312e828p-55},    // 32/64
    {0x1.f8e99e76abc97p-2, 0x1.9d950af2d00a3p-58, 0x1.bd6ea310294f5p-1, 0x1.31bbcc88c109dp-56},    // 33/64
    {0x1.0362939c69955p-1, -0x1.2d8cd78397b01p-55, 0x1.b96eeef58840ep-1, 0x1.45a3cc78fadep-58},    // 34/64
    {0x1.0a4021e9e1001p-1, -0x1.6f643a13914f6p-55, 0x1.b553a410c104ep-1, 0x1.8ff7947027a15p-58},   // 35/64
    {0x1.110d0c4b69c3bp-1, 0x1.d918998809981p-55, 0x1.b11d04162a4c6p-1, 0x1.1dd561efbc0c2p-56},    // 36/64
    {0x1.17c8e5f2eedbp-1, 0x1.35e57102e2488p-57, 0x1.accb526f69de5p-1, 0x1.8fb6a8dd6b6ccp-55},     // 37/64
    {0x1.1e7343236574cp-1, 0x1.22a3fa4f41d5ap-56, 0x1.a85ed4373e02dp-1, 0x1.9be06385ec792p-57},    // 38/64
    {0x1.250bb93788bbbp-1, 0x1.ea3d02457bccep-56, 0x1.a3d7d0352bdcfp-1, -0x1.68dbaeca19669p-55},   // 39/64
    {0x1.2b91dea88421ep-1, -0x1.fa371db216abp-55, 0x1.9f368ed912f85p-1, -0x1.1d200c5791606p-55},   // 40/64
    {0x1.32054b148bc4fp-1, 0x1.f6b42095a135bp-55, 0x1.9a7b5a36a6514p-1, 0x1.722cfcc9fa7a9p-55},    // 41/64
    {0x1.386597456282bp-1, -0x1.10fada93b07a8p-56, 0x1.95a67e00cb1fdp-1, -0x1.0befda21f862dp-55},  // 42/64
    {0x1.3eb25d36cd53ap-1, -0x1.be570e1570fcp-58, 0x1.90b84784ddaf7p-1, -0x1.0feb10ab93b87p-56},   // 43/64
    {0x1.44eb381cf386bp-1, -0x1.3ed6c1e6a5505p-55, 0x1.8bb105a5dc9p-1, 0x1.863e03e9474c1p-55},     // 44/64
    {0x1.4b0fc46aab761p-1, 0x1.0da05738cc59cp-61, 0x1.869108d77a6c6p-1, 0x1.338ffe2bfe9ddp-56},    // 45/64
    {0x1.511f9fd7b351cp-1, -0x1.5c0e861c48831p-55, 0x1.8158a31916d5dp-1, -0x1.de8b90b8228dep-57},  // 46/64
    {0x1.571a6966d59b3p-1, 0x1.c843b4d0fb197p-58, 0x1.7c0827f09e54fp-1, -0x1.c73d6d72aee68p-57},   // 47/64
    {0x1.5cffc16bf8f0dp-1, 0x1.96cb370eb578ap-55, 0x1.769fec655211fp-1, -0x1.827d5cf8c68c5p-57},   // 48/64
    {0x1.62cf49921ac79p-1, -0x1.edd9855b6241ap-55, 0x1.712046fa77678p-1, 0x1.425b0a5029c81p-55},   // 49/64
    {0x1.6888a4e134b2fp-1, -0x1.6b7d37644d5e6p-55, 0x1.6b898fa9efb5dp-1, 0x1.15ac786ccf4b2p-56},   // 50/64
    {0x1.6e2b77c40bde1p-1, -0x1.0e729857fad53p-56, 0x1.65dc1fdeb8cbap-1, -0x1.97c1b47337c77p-58},  // 51/64
};

// k, the integer nearest to x * 2/pi for 0 <= x <= 48 (x >= 0: the
// truncation of q + 0.5 rounds to nearest, which is all the reduction needs).
int quadrant(double x) {
  return static_cast<int>(x * kTwoOverPi + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

// r = x - k pi/2 to about 2^-190 absolute, for the slow path. t1 is exact:
// k * kP1 is, and x - k * kP1 is a multiple of x's last bit no larger than x in
// magnitude.
DD reduce(double x, int k) {
  const auto kd = static_cast<double>(k);
  const double t1 = x - kd * kP1;
  const DD s = twoSum(t1, -(kd * kP2));
  const DD u = twoSum(s.lo, -(kd * kP3));
  const DD r = twoSum(s.hi, u.hi);
  return quickTwoSum(r.hi, r.lo + (u.lo - kd * kP4));
}

// The same to about 2^-106 relative plus 2^-150 absolute (k * kP4 left out, the
// low part rounded once), for the fast path: below 2^-90 relative for every
// |r| above 2^-60.
DD reduceFast(double x, int k) {
  const auto kd = static_cast<double>(k);
  const DD s = twoSum(x - kd * kP1, -(kd * kP2));
  return {s.hi, s.lo - kd * kP3};
}

// sin(j/64 + d) = A cos d + B sin d with A = sin(j/64), B = cos(j/64);
// cos(j/64 + d) the same with A = cos(j/64), B = -sin(j/64). Chosen without a
// branch: the taps' quadrants alternate.
struct Terms {
  double aHi, aLo, bHi, bLo;
};
Terms termsFor(int j, int cosine) {
  const double* row = kTable[j];
  const double sign = 1.0 - 2.0 * static_cast<double>(cosine);
  return {row[2 * cosine], row[2 * cosine + 1], sign * row[2 - 2 * cosine], sign * row[3 - 2 * cosine]};
}

// The fast path: A + B d exactly, the rest in plain doubles.
DD fast(const Terms& t, DD d) {
  const double d2 = d.hi * d.hi;
  const double sinTail = (d.hi * d2) * (-invFact(3).hi + d2 * (invFact(5).hi - d2 * invFact(7).hi));  // sin d - d
  const double cosTail = d2 * (-0.5 + d2 * (invFact(4).hi - d2 * invFact(6).hi));                     // cos d - 1
  const DD p = twoProd(t.bHi, d.hi);
  const DD h = twoSum(t.aHi, p.hi);
  const double low = ((((t.bLo * d.hi + t.bHi * d.lo) + t.bHi * sinTail) + t.aHi * cosTail) + t.aLo) + (p.lo + h.lo);
  return quickTwoSum(h.hi, low);
}

// The slow path: the same sum in double-double, the series to d^13 and d^12;
// from d^7 and d^6 on (below 2^-54 of the sum) plain doubles are enough.
DD slow(const Terms& t, DD d) {
  const DD z = mul(d, d);
  const double sinRest = invFact(7).hi - z.hi * (invFact(9).hi - z.hi * (invFact(11).hi - z.hi * invFact(13).hi));
  DD s = add(invFact(5), {-(z.hi * sinRest), 0.0});
  s = add(invFact(3), neg(mul(z, s)));
  s = mul(d, add({1.0, 0.0}, neg(mul(z, s))));  // sin d
  const double cosRest = invFact(6).hi - z.hi * (invFact(8).hi - z.hi * (invFact(10).hi - z.hi * invFact(12).hi));
  DD c = add(invFact(4), {-(z.hi * cosRest), 0.0});
  c = add(invFact(2), neg(mul(z, c)));
  c = add({1.0, 0.0}, neg(mul(z, c)));  // cos d
  return add(mul({t.aHi, t.aLo}, c), mul({t.bHi, t.bLo}, s));
}

// Whether every value within relativeError * |y.hi| of y.hi + y.lo rounds to
// y.hi: |y.lo| plus the error must stay below half the gap to y.hi's
// neighbour on y.lo's side (a quarter ulp below a power of two). y.hi > 0.
bool roundsToHi(DD y, double relativeError) {
  const auto bits = std::bit_cast<std::uint64_t>(y.hi);
  const auto exponent = static_cast<std::int64_t>(bits >> 52);
  if (exponent <= 54 || exponent >= 2047) return false;
  double halfGap = std::bit_cast<double>(static_cast<std::uint64_t>(exponent - 53) << 52);
  if ((bits & 0xfffffffffffffULL) == 0 && y.lo < 0.0) halfGap *= 0.5;
  return std::abs(y.lo) + relativeError * y.hi < halfGap;
}

}  // namespace

// Without branches on the quadrant and signs, which follow no pattern a
// processor could predict.
double exactSin(double x) {
  const double ax = std::abs(x);
  if (!(ax <= 48.0)) return std::numeric_limits<double>::quiet_NaN();
  if (ax == 0.0) return x;
  const int k = quadrant(ax);
  const DD r = reduceFast(ax, k);
  const int cosine = k & 1;
  // sin(-r) = -sin r, cos(-r) = cos r.
  const auto flip =
      static_cast<std::uint64_t>(((k >> 1) & 1) ^ ((r.hi < 0.0 ? 1 : 0) & (cosine ^ 1)) ^ (x < 0.0 ? 1 : 0));
  const double fold = std::copysign(1.0, r.hi);
  const double a = r.hi * fold;
  const int j = static_cast<int>(a * 64.0 + 0.5);  // NOLINT(bugprone-incorrect-roundings): a >= 0
  const double centre = static_cast<double>(j) * 0x1p-6;
  const Terms t = termsFor(j, cosine);
  DD y = fast(t, twoSum(a - centre, r.lo * fold));  // a - centre is exact
  if (!roundsToHi(y, 0x1p-62)) {
    const DD precise = reduce(ax, k);  // the same sign, j and quadrant: it differs from r by far less than 2^-60
    y = slow(t, twoSum(precise.hi * fold - centre, precise.lo * fold));
  }
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(y.hi) ^ (flip << 63));
}

// a * a = s exactly (two parts), s.hi * a = p exactly: a^3 = p.hi + p.lo +
// s.lo * a. Where a has at most 26 significant bits (1 - "Regen" for every
// "Regen" from 1/8 up, and 0), s.lo is 0 and p.hi is the rounded exact cube
// (the last addition cannot move it, ties included). For
// the others the sum's last two terms carry an error below 2^-104 * a^3, so
// only a cube within that of a midpoint could round wrongly; the exhaustive
// check of every float "Regen" finds none.
double exactCube(double a) {
  const DD s = twoProd(a, a);
  const DD p = twoProd(s.hi, a);
  return p.hi + (p.lo + s.lo * a);
}

}  // namespace solvane
