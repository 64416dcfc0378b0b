#include "core/shared_holder.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quenvira::detail {
namespace {

struct Tracked {
  explicit Tracked(int id, std::atomic<int>* destroyed) : id(id), destroyed(destroyed) {}
  ~Tracked() {
    alive = false;
    destroyed->fetch_add(1);
  }
  int id;
  std::atomic<int>* destroyed;
  std::atomic<bool> alive{true};
};

TEST(SharedHolderTest, ReaderKeepsItsValueAfterReplacementAndOldValueIsReleased) {
  std::atomic<int> destroyed{0};
  SharedHolder<const Tracked> holder(std::make_shared<const Tracked>(1, &destroyed));
  auto first = holder.Load();
  holder.Store(first);  // the same value: nothing changes
  EXPECT_EQ(holder.Load(), first);

  holder.Store(std::make_shared<const Tracked>(2, &destroyed));
  EXPECT_EQ(holder.Load()->id, 2);
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(destroyed.load(), 0);  // still held by this reader
  first.reset();
  EXPECT_EQ(destroyed.load(), 1);

  holder.Store(nullptr);
  EXPECT_EQ(holder.Load(), nullptr);
  EXPECT_EQ(destroyed.load(), 2);
}

TEST(SharedHolderTest, ReadSeesTheValueOfTheMomentWithoutTakingItsCount) {
  std::atomic<int> destroyed{0};
  SharedHolder<const Tracked> holder;
  EXPECT_TRUE(holder.Read([](const Tracked* v) { return v == nullptr; }));
  auto first = std::make_shared<const Tracked>(1, &destroyed);
  holder.Store(first);
  EXPECT_EQ(holder.Read([&](const Tracked* v) {
    EXPECT_EQ(first.use_count(), 2);  // this one and the holder's: none taken for the read
    return v->id;
  }),
            1);
  holder.Store(std::make_shared<const Tracked>(2, &destroyed));
  EXPECT_EQ(holder.Read([](const Tracked* v) { return v->id; }), 2);
  EXPECT_EQ(first.use_count(), 1);
}

TEST(SharedHolderTest, ConcurrentReadersOnlySeeLiveInstalledValues) {
  std::atomic<int> destroyed{0};
  SharedHolder<const Tracked> holder(std::make_shared<const Tracked>(0, &destroyed));
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  // More readers than the holder has reader counters, so that some share one.
  for (int r = 0; r < 20; ++r)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        auto value = holder.Load();
        if (!value || !value->alive || value->id < 0 || value->id > 2000) bad = true;
        // In place: the value stays alive while it is read, without its count.
        const int id = holder.Read([](const Tracked* v) { return v && v->alive ? v->id : -1; });
        if (id < 0 || id > 2000) bad = true;
      }
    });
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (int i = 1; i <= 1000; ++i) {
        holder.Store(std::make_shared<const Tracked>(w * 1000 + i, &destroyed));
        auto same = holder.Load();
        holder.Store(same);  // mostly unchanged: the path that writes nothing
      }
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(destroyed.load(), 2000);  // every replaced value released, the last one kept
  EXPECT_TRUE(holder.Load()->alive);
}

}  // namespace
}  // namespace quenvira::detail
