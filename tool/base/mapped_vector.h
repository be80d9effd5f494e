// Vectors for arrays that are held for a while and then given back whole,
// such as the pair store's segments: blocks of 2 MiB and more are mapped
// from the kernel on their own, aligned to 2 MiB and offered as huge pages,
// and unmapped when freed, so their memory leaves the process at once
// instead of staying in the heap (whose threshold for mapping a block on its
// own rises with every such block freed). New elements are
// default-initialised (left unset for plain numbers).
#ifndef VORDIX_MAPPED_VECTOR_H
#define VORDIX_MAPPED_VECTOR_H

#include <sys/mman.h>

#include <cstdint>

#include "base/big_vector.h"

// BigAllocator's elements, with blocks of their own.
template <typename T>
struct MappedAllocator : BigAllocator<T> {
  using value_type = T;
  static constexpr size_t kHugePage = BigAllocator<T>::kHugePage;

  MappedAllocator() = default;
  template <typename U>
  MappedAllocator(const MappedAllocator<U>&) noexcept {}

  static size_t mappedBytes(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

  T* allocate(size_t n) {
    if (n > (std::numeric_limits<size_t>::max() - 2 * kHugePage) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
    const size_t mapped = mappedBytes(bytes);
    // Mapped with a huge page to spare, then trimmed to an aligned start.
    void* p = ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    const uintptr_t end = start + mapped + kHugePage;
    if (aligned > start) ::munmap(p, aligned - start);
    if (end > aligned + mapped) {
      ::munmap(reinterpret_cast<void*>(aligned + mapped), end - aligned - mapped);
    }
    ::madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
    return reinterpret_cast<T*>(aligned);
  }
  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) {
      ::operator delete(p);
    } else {
      ::munmap(p, mappedBytes(bytes));
    }
  }
};

template <typename T>
using MappedVector = std::vector<T, MappedAllocator<T>>;

#endif
