#include "engine/batch/LineArena.h"

#include <atomic>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace solvane::batch {
namespace {

// A ring of `bytes` bytes (a multiple of the system's mapping granularity)
// mapped twice, back to back; null where the system refuses.
#if defined(_WIN32)
std::int64_t mappingGranularity() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}
void* mapRing(std::int64_t bytes) {
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                      static_cast<DWORD>(static_cast<std::uint64_t>(bytes) >> 32),
                                      static_cast<DWORD>(bytes), nullptr);
  if (!section) return nullptr;
  void* ring = nullptr;
  // Find a free range of twice the size, give it back and map both views
  // into it; another thread may take the range in between, so try again.
  for (int attempt = 0; attempt < 16 && !ring; ++attempt) {
    void* range = VirtualAlloc(nullptr, static_cast<SIZE_T>(2 * bytes), MEM_RESERVE, PAGE_NOACCESS);
    if (!range) break;
    VirtualFree(range, 0, MEM_RELEASE);
    char* first = static_cast<char*>(range);
    void* low = MapViewOfFileEx(section, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(bytes), first);
    void* high =
        low ? MapViewOfFileEx(section, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(bytes), first + bytes) : nullptr;
    if (low == first && high == first + bytes) {
      ring = first;
      // Every page touched in both views now, so that the audio thread takes no page faults.
      for (std::int64_t at = 0; at < 2 * bytes; at += 4096) static_cast<volatile char*>(ring)[at] = 0;
    } else {
      if (high) UnmapViewOfFile(high);
      if (low) UnmapViewOfFile(low);
    }
  }
  CloseHandle(section);  // the views keep the pages
  return ring;
}
void unmapRing(void* ring, std::int64_t bytes) {
  UnmapViewOfFile(static_cast<char*>(ring) + bytes);
  UnmapViewOfFile(ring);
}
#elif defined(__linux__)
std::int64_t mappingGranularity() { return sysconf(_SC_PAGESIZE); }
void* mapRing(std::int64_t bytes) {
  const int fd = memfd_create("delay-lines", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* ring = nullptr;
  if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
    // Reserve twice the size, then map the same pages into both halves.
    void* range = mmap(nullptr, static_cast<std::size_t>(2 * bytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (range != MAP_FAILED) {
      char* first = static_cast<char*>(range);
      const auto size = static_cast<std::size_t>(bytes);
      // Populated now, so that the audio thread takes no page faults.
      constexpr int kFlags = MAP_SHARED | MAP_FIXED | MAP_POPULATE;
      if (mmap(first, size, PROT_READ | PROT_WRITE, kFlags, fd, 0) == first &&
          mmap(first + bytes, size, PROT_READ | PROT_WRITE, kFlags, fd, 0) == first + bytes) {
        ring = first;
      } else {
        munmap(range, 2 * size);
      }
    }
  }
  close(fd);  // the mappings keep the pages
  return ring;
}
void unmapRing(void* ring, std::int64_t bytes) { munmap(ring, static_cast<std::size_t>(2 * bytes)); }
#else
std::int64_t mappingGranularity() { return 0; }
void* mapRing(std::int64_t) { return nullptr; }
void unmapRing(void*, std::int64_t) {}
#endif

// Where a new ring's index starts: each ring a golden-ratio step of its
// length on from the one before, so that instances created together (a host
// opening a session) wrap in blocks far apart rather than all in one. A
// whole number of cache lines in, so that the lines' vectors keep the
// alignment an index from 0 gives them.
std::int32_t ringStart(std::int64_t length) {
  static std::atomic<std::uint32_t> rings{0};
  const std::uint64_t n = rings.fetch_add(1, std::memory_order_relaxed);
  constexpr std::uint64_t kGoldenStep = 0x9E3779B9u;  // 2^32 / the golden ratio
  constexpr std::int32_t kCacheLine = 64 / sizeof(double);
  const auto start =
      static_cast<std::int32_t>(((n * kGoldenStep) & 0xffffffffu) * static_cast<std::uint64_t>(length) >> 32);
  return start / kCacheLine * kCacheLine;
}

}  // namespace

LineArena::LineArena(std::int32_t span, std::int32_t store, std::int32_t slide, Kind kind)
    : span_(span), store_(store), slide_(slide), kind_(kind) {
  allocate();
}

LineArena::LineArena(const LineArena& other)
    : span_(other.span_), store_(other.store_), slide_(other.slide_), kind_(other.kind_) {
  allocate();
  copyLive(other);
}

LineArena& LineArena::operator=(const LineArena& other) {
  if (this == &other) return *this;
  if (span_ != other.span_ || store_ != other.store_ || slide_ != other.slide_ || kind_ != other.kind_) {
    release();
    span_ = other.span_, store_ = other.store_, slide_ = other.slide_, kind_ = other.kind_;
    allocate();
  }
  copyLive(other);
  return *this;
}

LineArena::~LineArena() { release(); }

// The ring holds the live and the store slots; its index wraps at its length,
// so that the slots from the index on never run past the second copy.
void LineArena::allocate() {
  if (const std::int64_t granularity = mappingGranularity(); kind_ == Kind::ringWherePossible && granularity > 0) {
    const std::int64_t bytes =
        (static_cast<std::int64_t>(span_ + store_) * static_cast<std::int64_t>(sizeof(double)) + granularity - 1) /
        granularity * granularity;
    if (void* ring = mapRing(bytes)) {
      slots_ = static_cast<double*>(ring);
      length_ = bytes / static_cast<std::int64_t>(sizeof(double));
      wrapAt_ = static_cast<std::int32_t>(length_);
      mirrored_ = true;
      position_ = start_ = ringStart(length_);
      return;
    }
  }
  length_ = static_cast<std::int64_t>(span_) + store_ + slide_;
  slots_ = new double[static_cast<std::size_t>(length_)]();
  wrapAt_ = slide_ + 1;
  mirrored_ = false;
  position_ = start_ = 0;
}

void LineArena::release() {
  if (!slots_) return;
  if (mirrored_) unmapRing(slots_, bytes());
  else delete[] slots_;
  slots_ = nullptr;
}

void LineArena::moveBack() {
  if (mirrored_) {
    position_ -= wrapAt_;
  } else {
    std::memmove(slots_, slots_ + position_, sizeof(double) * static_cast<std::size_t>(span_));
    position_ = 0;
  }
}

void LineArena::clear() {
  // The ring's pages once: the second copy shows the same pages.
  std::memset(slots_, 0, sizeof(double) * static_cast<std::size_t>(length_));
  position_ = start_;
}

void LineArena::copyLive(const LineArena& other) {
  std::memcpy(slots_, other.slots_ + other.position_, sizeof(double) * static_cast<std::size_t>(span_));
  position_ = 0;
}

}  // namespace solvane::batch
