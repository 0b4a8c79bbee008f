// The library's entry as a host finds it: the two exported names, the one
// call back to the host, and what is created (or not) behind it. The global
// allocation functions of this program are replaced so that the plug-in's
// allocations can be seen and made to fail.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "PluginHost.h"

namespace {

constexpr std::size_t kLargeAllocation = 256 * 1024;  // only the effect object itself is this big

// What the replaced allocation functions count and which requests they refuse. Only large requests
// are counted, so the many small ones made by the test framework do not disturb the numbers.
struct AllocationLog {
  int largeAllocations = 0;
  int largeReleases = 0;
  // Only the newest large block is remembered; if a second one were made before the first was
  // released, the release of the first would not be counted.
  void* lastLarge = nullptr;
  bool failLarge = false;
  bool failSmall = false;
} allocations;

// Types aligned beyond the default new alignment (16 bytes on x86 and aarch64,
// 8 on 32-bit ARM) come through the aligned forms; both end here.
void* allocate(std::size_t size, std::size_t alignment = 0) noexcept {
  const bool large = size >= kLargeAllocation;
  // Each request belongs to exactly one class and only that class's switch applies, so a test can
  // let the effect object through and refuse everything smaller.
  if (large ? allocations.failLarge : allocations.failSmall) return nullptr;
  void* p = nullptr;
  // malloc already serves alignments up to that of max_align_t, and the default of 0 takes that
  // path as well. Larger powers of two meet posix_memalign's demand for a multiple of the pointer
  // size.
  if (alignment > alignof(std::max_align_t)) {
    // A request for zero bytes asks for one, because operator new has to return a non-null pointer
    // on success.
    if (posix_memalign(&p, alignment, size ? size : 1) != 0) p = nullptr;
  } else {
    p = std::malloc(size ? size : 1);
  }
  if (large && p) {
    ++allocations.largeAllocations;
    allocations.lastLarge = p;
  }
  return p;
}

// Serves every delete form below, since free() takes blocks from malloc and posix_memalign alike.
// Forgetting lastLarge keeps a later block at the same address from being counted as a second
// release.
void release(void* p) noexcept {
  if (p && p == allocations.lastLarge) {
    ++allocations.largeReleases;
    allocations.lastLarge = nullptr;
  }
  std::free(p);
}

}  // namespace

// The throwing forms turn a refusal into bad_alloc, while the nothrow forms pass the null on.
void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = allocate(size, static_cast<std::size_t>(alignment))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

namespace {

using namespace plugintest;

// Keeps the library open for as long as the fixture lives, so an effect has to be closed before
// its test ends. RTLD_NOW makes an unresolved symbol fail at loading instead of in the middle of a
// test.
struct Library {
  void* handle = dlopen(pluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (handle) dlclose(handle);
  }
  VstPluginMainProc entry(const char* name) const {
    return handle ? reinterpret_cast<VstPluginMainProc>(dlsym(handle, name)) : nullptr;
  }
};

class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library_.handle, nullptr) << dlerror() << " (is SOLVANE_PLUGIN set?)";
    hostCalls.clear();
    hostVersion = 2400;
    // The library_ member is opened before SetUp() runs, so resetting here drops whatever loading
    // it allocated.
    allocations = AllocationLog{};
  }
  // hostVersion is one variable for the whole program, so the zero set by a test must not reach
  // tests that do not use this fixture.
  void TearDown() override { hostVersion = 2400; }
  Library library_;
};

TEST_F(Entry, BothNamesAreTheSameFunction) {
  VstPluginMainProc main = library_.entry("main");
  // Without this check two missing names would compare equal as null pointers.
  ASSERT_NE(library_.entry("VSTPluginMain"), nullptr);
  EXPECT_EQ(main, library_.entry("VSTPluginMain"));
}

TEST_F(Entry, CreatesOneObjectAndCallsTheHostOnceInAWholeSession) {
  std::srand(7);
  const int firstDraw = std::rand();
  // Seeding again with 7 makes the next rand() return firstDraw unless someone draws in between,
  // which is how creation is caught drawing below.
  std::srand(7);
  vst::AEffect* effect = library_.entry("main")(loggingHost);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(allocations.largeAllocations, 1);
  EXPECT_NE(std::rand(), firstDraw) << "creation draws the noise seeds from rand()";

  // A host's usual life of an instance.
  float left[64] = {}, right[64] = {};
  float* channels[2] = {left, right};
  char text[256];
  void* chunk = nullptr;
  effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  effect->dispatcher(effect, vst::effSetBlockSize, 0, 64, nullptr, 0.0f);
  effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  effect->dispatcher(effect, vst::effStartProcess, 0, 0, nullptr, 0.0f);
  // Input and output are the same channels, so this block is processed in place.
  effect->processReplacing(effect, channels, channels, 64);
  effect->setParameter(effect, 0, 0.25f);
  effect->dispatcher(effect, vst::effGetParamDisplay, 0, 0, text, 0.0f);
  effect->dispatcher(effect, vst::effGetChunk, 0, 0, &chunk, 0.0f);
  effect->dispatcher(effect, vst::effStopProcess, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
  // The effect pointer is dead after this call; only the logs are read from here on.
  EXPECT_EQ(effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f), 1);
  EXPECT_EQ(allocations.largeReleases, 1) << "effClose deletes the object";

  ASSERT_EQ(hostCalls.size(), 1u);
  const HostCall& call = hostCalls[0];
  // The version is asked before any object exists, so there is no effect to pass.
  EXPECT_EQ(call.effect, nullptr);
  EXPECT_EQ(call.opcode, vst::audioMasterVersion);
  EXPECT_EQ(call.index, 0);
  EXPECT_EQ(call.value, 0);
  EXPECT_EQ(call.ptr, nullptr);
  EXPECT_EQ(call.opt, 0.0f);
}

TEST_F(Entry, HostVersionZeroCreatesNothing) {
  hostVersion = 0;
  std::srand(7);
  const int firstDraw = std::rand();
  std::srand(7);
  EXPECT_EQ(library_.entry("VSTPluginMain")(loggingHost), nullptr);
  EXPECT_EQ(hostCalls.size(), 1u);
  EXPECT_EQ(allocations.largeAllocations, 0);
  // The sequence still stands at its first number, so nothing has drawn from it.
  EXPECT_EQ(std::rand(), firstDraw) << "no engine was constructed";
}

TEST_F(Entry, NoHostCallbackCreatesNothing) {
  EXPECT_EQ(library_.entry("VSTPluginMain")(nullptr), nullptr);
  EXPECT_EQ(allocations.largeAllocations, 0);
}

// With the object refused the counts agree at 0 and 0. With only small requests refused, an object
// that was already allocated must be released again, giving 1 and 1.
TEST_F(Entry, FailedAllocationGivesNullAndLeaksNothing) {
  struct Case {
    const char* what;
    bool failLarge, failSmall;
  };
  for (const Case& c : {Case{"object", true, false}, Case{"capability set", false, true}}) {
    allocations = AllocationLog{};
    allocations.failLarge = c.failLarge;
    allocations.failSmall = c.failSmall;
    vst::AEffect* effect = library_.entry("VSTPluginMain")(loggingHost);
    // Cleared before the first check, because reporting a failure allocates memory itself.
    allocations.failLarge = allocations.failSmall = false;
    EXPECT_EQ(effect, nullptr) << c.what;
    EXPECT_EQ(allocations.largeAllocations, allocations.largeReleases) << c.what;
  }
}

}  // namespace
