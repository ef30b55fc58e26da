#include "base/big_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

namespace torivane {
namespace {

// Tables on either side of the size from which they are mapped on their own: zeroed when made,
// every element writable, copies and growth keeping the contents, and the large ones starting
// on a huge page.
TEST(BigTableTest, HoldsWhatIsWrittenOnEitherSideOfTheMappedSize) {
  const std::size_t big = kBigTableBytes / sizeof(int32_t);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, big - 1, big, 3 * big + 7}) {
    BigTable<int32_t> table(size, 0);
    EXPECT_EQ(std::accumulate(table.begin(), table.end(), int64_t{0}), 0) << size;
    std::iota(table.begin(), table.end(), 1);
    if (size * sizeof(int32_t) >= kBigTableBytes) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.data()) % (std::uintptr_t{2} << 20), 0u);
    }
    const BigTable<int32_t> copy = table;
    table.resize(size + big);  // grows into a new mapping
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_EQ(table[i], static_cast<int32_t>(i + 1)) << size;
      ASSERT_EQ(copy[i], static_cast<int32_t>(i + 1)) << size;
    }
    for (std::size_t i = size; i < table.size(); ++i) ASSERT_EQ(table[i], 0) << size;
  }
}

}  // namespace
}  // namespace torivane
