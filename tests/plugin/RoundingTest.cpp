// A host that calls process() with another rounding mode (or, on 32-bit x86,
// another x87 precision) set gets the bits of round-to-nearest, and finds its
// own mode again when the call returns.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "PluginHost.h"
#include "engine/Reverb.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

constexpr unsigned kSeed = 19;
constexpr int kFrames = 4096;

// The host's floating-point state as this test sets it and reads it back.
struct HostState {
  int rounding = FE_TONEAREST;
  unsigned short x87Precision = 0x0300;  // 64 bits, the x87's own default
};

#if defined(__i386__)
unsigned short x87Control() {
  unsigned short cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void setX87Precision(unsigned short precision) {
  const auto cw = static_cast<unsigned short>((x87Control() & ~0x0300) | precision);
  __asm__ volatile("fldcw %0" : : "m"(cw));
}
#endif

// The control words, without the sticky exception flags.
unsigned controlWords() {
  unsigned words = 0;
#if defined(__x86_64__) || defined(__i386__)
  words = _mm_getcsr() & ~0x3fu;
#endif
#if defined(__i386__)
  words ^= static_cast<unsigned>(x87Control()) << 16;
#endif
  return words;
}

template <typename Sample>
std::vector<Sample> signal(unsigned salt) {
  std::vector<Sample> v(kFrames);
  std::uint32_t state = 0x9E3779B9u * salt;
  for (Sample& s : v) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<Sample>((static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.8);
  }
  return v;
}

// Renders through the plug-in with `host` set around each process call, and
// through the engine in round-to-nearest; both drew the same noise seeds.
template <typename Sample>
void expectNearestBits(const HostState& host) {
  std::srand(kSeed);
  const auto plugin = plugintest::loadPlugin();
  ASSERT_TRUE(plugin);
  std::srand(kSeed);
  solvane::Reverb engine(solvane::drawNoiseSeeds());
  solvane::ParameterValues p;
  p.regen = 0.101f;
  p.filter = 0.688f;
  p.dryWet = 0.8f;
  plugin->setParameter(0, p.regen);
  plugin->setParameter(2, p.filter);
  plugin->setParameter(5, p.dryWet);

  std::vector<Sample> inL = signal<Sample>(1), inR = signal<Sample>(2);
  std::vector<Sample> outL(kFrames), outR(kFrames), wantL(kFrames), wantR(kFrames);
  const Sample* in[2] = {inL.data(), inR.data()};
  Sample* want[2] = {wantL.data(), wantR.data()};
  engine.process(in, want, kFrames, p, 44100.0f);

  const unsigned nearestWords = controlWords();
  for (int at = 0; at < kFrames; at += 512) {
    Sample* inputs[2] = {inL.data() + at, inR.data() + at};
    Sample* outputs[2] = {outL.data() + at, outR.data() + at};
    std::fesetround(host.rounding);
#if defined(__i386__)
    setX87Precision(host.x87Precision);
#endif
    const unsigned hostWords = controlWords();
    plugin->process(inputs, outputs, 512);
    const unsigned after = controlWords();
    const int rounding = std::fegetround();
    std::fesetround(FE_TONEAREST);
#if defined(__i386__)
    setX87Precision(0x0300);
#endif
    ASSERT_EQ(rounding, host.rounding) << "the host's rounding mode was not restored";
    ASSERT_EQ(after, hostWords) << "the host's control words were not restored";
  }
  ASSERT_EQ(controlWords(), nearestWords);
  EXPECT_EQ(std::memcmp(outL.data(), wantL.data(), sizeof(Sample) * kFrames), 0);
  EXPECT_EQ(std::memcmp(outR.data(), wantR.data(), sizeof(Sample) * kFrames), 0);
}

const HostState kHostStates[] = {
    {FE_UPWARD, 0x0300},    {FE_DOWNWARD, 0x0300}, {FE_TOWARDZERO, 0x0300},
#if defined(__i386__)
    {FE_TONEAREST, 0x0000},  // 24-bit precision, as some graphics libraries leave it
    {FE_TONEAREST, 0x0200}, {FE_UPWARD, 0x0000},
#endif
};

TEST(Rounding, EveryHostModeGivesTheBitsOfRoundToNearest) {
  for (const HostState& host : kHostStates) {
    SCOPED_TRACE(testing::Message() << "rounding " << host.rounding << ", x87 precision " << host.x87Precision);
    expectNearestBits<float>(host);
    expectNearestBits<double>(host);
  }
}

}  // namespace
