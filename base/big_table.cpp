#include "base/big_table.h"

#include <cstdint>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace torivane {

#ifdef _WIN32

// No mapping of its own here: every table comes from operator new.
void* AllocateBigTable(std::size_t bytes) { return ::operator new(bytes); }
void FreeBigTable(void* data, std::size_t) noexcept { ::operator delete(data); }

#else

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t MappedBytes(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* AllocateBigTable(std::size_t bytes) {
  if (bytes < kBigTableBytes) return ::operator new(bytes);
  const std::size_t size = MappedBytes(bytes);
  if (size < bytes || size + kHugePage < size) throw std::bad_alloc();
  // One huge page more than needed, so that an aligned start lies within; the rest is given
  // back at once.
  void* mapped =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t start = (begin + kHugePage - 1) & ~(kHugePage - 1);
  if (start > begin) munmap(mapped, start - begin);
  if (const std::uintptr_t tail = begin + kHugePage - start; tail > 0)
    munmap(reinterpret_cast<void*>(start + size), tail);
#ifdef MADV_HUGEPAGE
  // Refused (a kernel without transparent huge pages): the table stays in small pages.
  madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

void FreeBigTable(void* data, std::size_t bytes) noexcept {
  if (data == nullptr) return;
  if (bytes < kBigTableBytes) {
    ::operator delete(data);
    return;
  }
  munmap(data, MappedBytes(bytes));
}

#endif

}  // namespace torivane
