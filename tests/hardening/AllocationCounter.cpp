/*
 * Counts heap allocations in one process-wide atomic that allocationCount() reads. Under
 * AddressSanitizer or ThreadSanitizer, which bring their own allocator, a malloc hook does the
 * counting; otherwise the C allocation functions are defined here, and each counts the call before
 * glibc serves it. Frees leave the count alone, so the difference of two readings is the
 * allocations made between them.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HARDENING_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HARDENING_SANITIZER_ALLOCATOR 1
#endif

namespace {
// Constant-initialised, so calls to malloc that run before the dynamic initialisers already find a
// valid counter.
std::atomic<std::uint64_t> allocations{0};
void countOne() { allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

std::uint64_t hardening::allocationCount() { return allocations.load(std::memory_order_relaxed); }

#ifdef HARDENING_SANITIZER_ALLOCATOR

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
namespace {
void onMalloc(const volatile void*, std::size_t) { countOne(); }
void onFree(const volatile void*) {}
// The initialiser installs the hooks during start-up; allocations made before it runs are not
// counted.
[[maybe_unused]] const int kHooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}  // namespace

#else

// glibc's own entry points stay reachable under these names.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* ptr, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void __libc_free(void* ptr) noexcept;

void* malloc(std::size_t size) noexcept {
  countOne();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  countOne();
  return __libc_calloc(count, size);
}
// Counts one per call, even if the block shrinks or stays in place.
void* realloc(void* ptr, std::size_t size) noexcept {
  countOne();
  return __libc_realloc(ptr, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  countOne();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  countOne();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  // With 8-byte pointers, 24 passes the first test but fails the second (24 & 23 is 16). A refused
  // request is not counted.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  countOne();
  void* p = __libc_memalign(alignment, size);
  // The error is the return value, and *out keeps its old value.
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* ptr) noexcept { __libc_free(ptr); }
}

#endif
