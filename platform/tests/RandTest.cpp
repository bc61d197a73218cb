#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Rand.h"

using travo::Rand;
using travo::SRand;

namespace {
std::vector<int> FirstFive() {
  std::vector<int> values;
  for (int i = 0; i < 5; ++i) values.push_back(Rand());
  return values;
}
const std::vector<int> kSeedOne{41, 18467, 6334, 26500, 19169};
}  // namespace

TEST(Rand, EveryThreadStartsAtSeedOne) {
  std::vector<int> fresh;
  std::thread([&] { fresh = FirstFive(); }).join();
  EXPECT_EQ(fresh, kSeedOne);

  // Another thread's draws do not move this thread's sequence.
  SRand(1);
  Rand();
  std::thread([] { FirstFive(); }).join();
  EXPECT_EQ(Rand(), 18467);
}

TEST(Rand, SeedRestartsTheSequenceWithinRange) {
  SRand(1);
  EXPECT_EQ(FirstFive(), kSeedOne);
  SRand(12345);
  std::vector<int> a = FirstFive();
  SRand(12345);
  EXPECT_EQ(FirstFive(), a);
  // The state is 32 bits: 0xFFFFFFFF * 214013 + 2531011 wraps to 2316998.
  SRand(0xFFFFFFFFu);
  EXPECT_EQ(Rand(), 2316998 >> 16);
}
