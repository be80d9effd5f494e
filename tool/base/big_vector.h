// Vectors for the large per-record and per-pair arrays: blocks of 4 MiB and
// more are aligned to 2 MiB and offered to the kernel as huge pages, which
// cuts the page faults and TLB misses of arrays of millions of entries. New
// elements are default-initialised (left unset for plain numbers): every such
// array is filled before it is read.
#ifndef VORDIX_BIG_VECTOR_H
#define VORDIX_BIG_VECTOR_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>
#include <vector>

template <typename T>
struct BigAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t{2} << 20;
  static constexpr size_t kHugeFrom = size_t{4} << 20;

  BigAllocator() = default;
  template <typename U>
  BigAllocator(const BigAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugeFrom) return static_cast<T*>(::operator new(bytes));
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kHugeFrom) {
      ::operator delete(p);
    } else {
      std::free(p);
    }
  }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const BigAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename T>
using BigVector = std::vector<T, BigAllocator<T>>;

// Sizes v to n entries, each to be set before it is read, in the storage v
// already holds when that holds n entries and at most twice as many: an array
// kept from one file to the next is then faulted in and zeroed by the kernel
// once. Otherwise the old block is given back before the new one is taken, so
// that two are never held at once. Throws std::bad_alloc.
template <typename T>
void resizeReusing(BigVector<T>& v, size_t n) {
  if (n > v.capacity() || v.capacity() / 2 > n) BigVector<T>().swap(v);
  v.clear();
  v.resize(n);
}

#endif
