#include <array>
#include <cstring>

#include "engine/batch/FramePass.h"
#include "engine/batch/TickBatch.h"

namespace solvane::batch {

void runBatchLanes2(TickBatchState&, int, double, double);
FrameKernel frameKernelLanes2();
#if defined(SOLVANE_WIDE_KERNELS)
void runBatchLanes4(TickBatchState&, int, double, double);
void runBatchLanes8(TickBatchState&, int, double, double);
FrameKernel frameKernelLanes4();
FrameKernel frameKernelLanes8();
#endif

namespace {
bool processorRuns(int lanes) {
#if defined(SOLVANE_WIDE_KERNELS)
  if (lanes == 4) return __builtin_cpu_supports("avx2");
  if (lanes == 8) return __builtin_cpu_supports("avx512f");
#endif
  return lanes == 2;
}
}  // namespace

TickBatchKernel kernelForLanes(int lanes) {
  if (!processorRuns(lanes)) return nullptr;
  switch (lanes) {
    case 2: return runBatchLanes2;
#if defined(SOLVANE_WIDE_KERNELS)
    case 4: return runBatchLanes4;
    case 8: return runBatchLanes8;
#endif
    default: return nullptr;
  }
}

FrameKernel frameKernelForLanes(int lanes) {
  if (!processorRuns(lanes)) return {};
  switch (lanes) {
    case 2: return frameKernelLanes2();
#if defined(SOLVANE_WIDE_KERNELS)
    case 4: return frameKernelLanes4();
    case 8: return frameKernelLanes8();
#endif
    default: return {};
  }
}

int widestLanes() {
  static const int widest = processorRuns(8) ? 8 : processorRuns(4) ? 4 : 2;
  return widest;
}

namespace {

// The rings and the short lines, each with what a batch needs of it.
struct RingLine {
  std::int32_t id, offset, ring;
};
struct ShortLine {
  std::int32_t id, offset, maxIndex, slots;
};
constexpr int ringCount = [] {
  int n = 0;
  for (int id = 0; id < lineCount; ++id) n += isRing(id);
  return n;
}();
constexpr std::array<RingLine, ringCount> ringLines = [] {
  std::array<RingLine, ringCount> lines{};
  for (int id = 0, n = 0; id < lineCount; ++id)
    if (isRing(id)) lines[n++] = {id, lineLayout.offset[id], lineLayout.maxIndex[id] + 1};
  return lines;
}();
constexpr std::array<ShortLine, lineCount - ringCount> shortLines = [] {
  std::array<ShortLine, lineCount - ringCount> lines{};
  for (int id = 0, n = 0; id < lineCount; ++id)
    if (!isRing(id)) lines[n++] = {id, lineLayout.offset[id], lineLayout.maxIndex[id], lineLayout.slots[id]};
  return lines;
}();

}  // namespace

void beginBatch(TickBatchState& s, int ticks, int padded, LinePointers& p) {
  double* lines = s.lines.data();
  #pragma GCC unroll 128
  for (const RingLine& line : ringLines) {
    double* base = lines + line.offset;
    const std::int32_t position = s.position[line.id];
    const std::int32_t mirrorRead = position + padded + 1 - line.ring;
    std::int32_t& current = s.mirrorCurrent[line.id];
    if (mirrorRead > current) [[unlikely]] {
      std::memcpy(base + line.ring + current, base + current, sizeof(double) * (mirrorRead - current));
      current = mirrorRead;
    }
    p.write[line.id] = base + position;
  }
  if (padded > ticks)
    #pragma GCC unroll 128
    for (const RingLine& line : ringLines)
      std::memcpy(s.kept[line.id].data(), p.write[line.id] + ticks + 1, sizeof s.kept[line.id]);
  #pragma GCC unroll 128
  for (const ShortLine& line : shortLines) {
    double* base = lines + line.offset;
    std::int32_t position = s.position[line.id];
    if (position + padded > line.slots) [[unlikely]] {
      std::memmove(base, base + position - line.maxIndex, sizeof(double) * line.maxIndex);
      position = s.position[line.id] = line.maxIndex;
    }
    p.write[line.id] = base + position;
  }
}

void endBatch(TickBatchState& s, int ticks, int padded) {
  double* lines = s.lines.data();
  #pragma GCC unroll 128
  for (const RingLine& line : ringLines) {
    double* base = lines + line.offset;
    std::int32_t position = s.position[line.id] + ticks;
    if (padded > ticks) std::memcpy(base + position + 1, s.kept[line.id].data(), sizeof s.kept[line.id]);
    if (position >= line.ring) [[unlikely]] {
      position -= line.ring;
      std::memcpy(base, base + line.ring, sizeof(double) * position);
      s.mirrorCurrent[line.id] = position;
    }
    s.position[line.id] = position;
  }
  #pragma GCC unroll 128
  for (const ShortLine& line : shortLines) s.position[line.id] += ticks;
}

}  // namespace solvane::batch
