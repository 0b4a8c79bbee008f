// Counts every heap allocation this program makes, from any thread: the C
// allocator (malloc and friends, which operator new also uses) is replaced by
// forwarders, or, under a sanitizer that owns the allocator, its hooks count.
#pragma once

#include <cstdint>

namespace hardening {

std::uint64_t allocationCount();

}  // namespace hardening
