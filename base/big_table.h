// Large tables that a run fills once, in memory asked of the system so that their first touch
// costs few page faults. A table of a few megabytes in pages of 4 KiB costs a fault per page,
// several microseconds each, more than filling it; in huge pages it costs a few.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace torivane {

// Memory for `bytes` bytes. From kBigTableBytes up it is mapped on its own, aligned to and
// rounded up to huge pages which the system is asked to back it with (only advice: where it
// has none to give, small pages serve); below that it comes from operator new. Throws
// std::bad_alloc when there is none. FreeBigTable takes the same size back.
inline constexpr std::size_t kBigTableBytes = std::size_t{512} << 10;
void* AllocateBigTable(std::size_t bytes);
void FreeBigTable(void* data, std::size_t bytes) noexcept;

template <typename T>
struct BigTableAllocator {
  using value_type = T;
  BigTableAllocator() = default;
  template <typename U>
  BigTableAllocator(const BigTableAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateBigTable(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreeBigTable(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const BigTableAllocator<U>&) const noexcept {
    return true;
  }
};

// A table of numbers, one per stock and day say, filled once per run.
template <typename T>
using BigTable = std::vector<T, BigTableAllocator<T>>;

}  // namespace torivane
