// Round-to-nearest for the length of one process call, whatever the host
// left set: the engine's results are fixed to the bit only in that mode.
// Construct one on the audio thread before the engine runs; it restores the
// host's state when it goes out of scope. Only the rounding is touched: FTZ
// and DAZ stay as the host set them (they change no result of the engine).
// x86: the SSE control word's rounding bits, and on 32-bit x86 also the x87
// rounding and precision control (no engine code uses x87 arithmetic, but a
// 24-bit precision would round whatever did); elsewhere <cfenv>. When the host
// already rounds to nearest, this costs a read of the control word and a test.
#pragma once

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#define SOLVANE_ROUNDING_X86 1
#else
#include <cfenv>
#endif

namespace solvane {

class RoundingGuard {
 public:
#if defined(SOLVANE_ROUNDING_X86)
  RoundingGuard() : csr_(_mm_getcsr()) {
    if ((csr_ & kCsrRounding) != 0) _mm_setcsr(csr_ & ~kCsrRounding);
#if defined(__i386__)
    __asm__ volatile("fnstcw %0" : "=m"(x87_));
    if ((x87_ & kX87Rounding) != 0 || (x87_ & kX87Precision) < kX87Double) {
      const unsigned short nearest = static_cast<unsigned short>((x87_ & ~(kX87Rounding | kX87Precision)) | kX87Double);
      __asm__ volatile("fldcw %0" : : "m"(nearest));
    }
#endif
  }
  ~RoundingGuard() {
    if ((csr_ & kCsrRounding) != 0) _mm_setcsr(csr_);
#if defined(__i386__)
    if ((x87_ & kX87Rounding) != 0 || (x87_ & kX87Precision) < kX87Double) __asm__ volatile("fldcw %0" : : "m"(x87_));
#endif
  }
#else
  RoundingGuard() : mode_(std::fegetround()) {
    if (mode_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  }
  ~RoundingGuard() {
    if (mode_ != FE_TONEAREST) std::fesetround(mode_);
  }
#endif
  RoundingGuard(const RoundingGuard&) = delete;
  RoundingGuard& operator=(const RoundingGuard&) = delete;

 private:
#if defined(SOLVANE_ROUNDING_X86)
  static constexpr unsigned kCsrRounding = 0x6000;  // MXCSR bits 13-14: 0 is round-to-nearest
  unsigned csr_;
#if defined(__i386__)
  static constexpr unsigned short kX87Rounding = 0x0c00;   // bits 10-11: 0 is round-to-nearest
  static constexpr unsigned short kX87Precision = 0x0300;  // bits 8-9: 0 is 24 bits, 2 is 53, 3 is 64
  static constexpr unsigned short kX87Double = 0x0200;
  unsigned short x87_ = 0;
#endif
#else
  int mode_;
#endif
};

}  // namespace solvane
