// The floating-point control state of the benchmark's thread: MXCSR (SSE
// rounding, exception masks, flush-to-zero, denormals-are-zero) and on 32-bit
// x86 the x87 control word too. Plug-ins may change it when they load or as
// they process (many set flush-to-zero and denormals-are-zero), which would
// make every plug-in measured after them skip its denormal costs; the
// benchmarks save it once at start and put it back after every load and
// before every processing call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define SOLVANE_BENCH_HAS_MXCSR 1
#endif

namespace bench {

struct FpState {
  std::uint32_t mxcsr = 0;
  std::uint16_t x87 = 0;
  // The control bits only: MXCSR's low six bits are sticky exception flags,
  // which any arithmetic may raise.
  bool sameControl(const FpState& o) const { return ((mxcsr ^ o.mxcsr) & ~0x3fu) == 0 && x87 == o.x87; }
};

inline FpState readFpState() {
  FpState s;
#ifdef SOLVANE_BENCH_HAS_MXCSR
  s.mxcsr = _mm_getcsr();
#endif
#if defined(__i386__)
  __asm__ volatile("fnstcw %0" : "=m"(s.x87));
#endif
  return s;
}

inline void writeFpState(const FpState& s) {
#ifdef SOLVANE_BENCH_HAS_MXCSR
  _mm_setcsr(s.mxcsr);
#endif
#if defined(__i386__)
  __asm__ volatile("fldcw %0" : : "m"(s.x87));
#endif
  (void)s;
}

// What differs between two states, in words ("flush-to-zero, denormals-are-zero").
inline std::string describeFpChange(const FpState& from, const FpState& to) {
  std::string words;
  auto add = [&](const char* w) { words += (words.empty() ? "" : ", ") + std::string(w); };
  const std::uint32_t m = from.mxcsr ^ to.mxcsr;
  if (m & 0x8000u) add(to.mxcsr & 0x8000u ? "flush-to-zero" : "flush-to-zero off");
  if (m & 0x0040u) add(to.mxcsr & 0x0040u ? "denormals-are-zero" : "denormals-are-zero off");
  if (m & 0x6000u) add("SSE rounding");
  if (m & 0x1f80u) add("SSE exception masks");
  if (from.x87 != to.x87) add("x87 control word");
  return words;
}

// The state found at start; `restore` puts it back.
class FpControl {
 public:
  FpControl() : saved_(readFpState()) {}
  const FpState& saved() const { return saved_; }
  bool changed() const { return !readFpState().sameControl(saved_); }
  void restore() const { writeFpState(saved_); }
  // The state held during every measurement, for the benchmark's output.
  std::string summary() const {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "MXCSR 0x%04x", static_cast<unsigned>(saved_.mxcsr));
#if defined(__i386__)
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", x87 control word 0x%04x",
                  static_cast<unsigned>(saved_.x87));
#else
    (void)n;
#endif
    return line;
  }

 private:
  FpState saved_;
};

}  // namespace bench
