#include "base/prefault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Faulting in memory that is being written, or was written before, leaves
// every byte as written, and any part of a range (unaligned ends) will do.
TEST(Prefault, LeavesTheContentsAsWritten) {
  std::vector<uint32_t> data(size_t{3} << 20);
  for (size_t k = 0; k < data.size() / 2; ++k) data[k] = static_cast<uint32_t>(k * 2654435761u);
  Prefault prefault;
  prefault.start({{data.data(), data.size() * sizeof(uint32_t)},
                  {reinterpret_cast<char*>(data.data()) + 3, 5000}});
  for (size_t k = data.size() / 2; k < data.size(); ++k) {
    data[k] = static_cast<uint32_t>(k * 2654435761u);
  }
  prefault.wait();
  prefault.wait();
  for (size_t k = 0; k < data.size(); ++k) {
    ASSERT_EQ(data[k], static_cast<uint32_t>(k * 2654435761u)) << k;
  }
}

}  // namespace
