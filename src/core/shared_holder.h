#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/thread_slot.h"

namespace quenvira::detail {

// One process-wide value that is replaced whole: readers get the value of the moment and keep it
// for as long as they need, whatever a writer installs meanwhile.
//
// Readers take no lock and write no line that other threads' readers write, bar the value's own
// reference count: each announces itself on its thread's counter while it copies the value out of
// the current node. A writer swaps the node and waits, for a few instructions at most, until no
// reader that may have seen the old node is still copying from it; only then is that node freed.
template <class T>
class SharedHolder {
 public:
  SharedHolder() : SharedHolder(nullptr) {}
  explicit SharedHolder(std::shared_ptr<T> initial)
      : current_(initial.get()), node_(new Node{std::move(initial)}) {}
  ~SharedHolder() { delete node_.load(std::memory_order_relaxed); }
  SharedHolder(const SharedHolder&) = delete;
  SharedHolder& operator=(const SharedHolder&) = delete;

  std::shared_ptr<T> Load() const {
    auto& readers = readers_[ThreadSlot() % kReaderSlots].Count;
    // Sequentially consistent: a writer that swapped the node after this load must see the count.
    readers.fetch_add(1, std::memory_order_seq_cst);
    std::shared_ptr<T> value = node_.load(std::memory_order_seq_cst)->Value;
    readers.fetch_sub(1, std::memory_order_release);
    return value;
  }

  // Calls `read` with the value of the moment (possibly null) and returns what it returns, without
  // touching the value's reference count, which every reader would otherwise write. `read` must
  // be short (a writer waits for it), must not store into this holder, and returns a value.
  template <class Reader>
  auto Read(Reader&& read) const {
    auto& readers = readers_[ThreadSlot() % kReaderSlots].Count;
    readers.fetch_add(1, std::memory_order_seq_cst);
    struct Leave {
      std::atomic<unsigned>& count;
      ~Leave() { count.fetch_sub(1, std::memory_order_release); }
    } leave{readers};
    return read(static_cast<const T*>(node_.load(std::memory_order_seq_cst)->Value.get()));
  }

  // By reference: storing what is there already writes nothing shared, not even the value's
  // reference count. Callers store the same value on every call, from any number of threads.
  void Store(const std::shared_ptr<T>& value) {
    if (current_.load(std::memory_order_acquire) == value.get()) return;
    const T* const installed = value.get();
    std::unique_ptr<Node> old;
    {
      std::lock_guard guard(writer_);
      old.reset(node_.exchange(new Node{value}, std::memory_order_seq_cst));
      // Only now: a caller that finds its value current by the check above must also read it.
      current_.store(installed, std::memory_order_release);
      for (const auto& slot : readers_)
        while (slot.Count.load(std::memory_order_acquire) != 0)
          std::this_thread::yield();
    }
    // The old value is released outside the lock: its destructor may do work.
  }

 private:
  struct Node {
    std::shared_ptr<T> Value;
  };
  // Own cache lines, so that readers on different threads do not share one.
  struct alignas(64) ReaderSlot {
    mutable std::atomic<unsigned> Count{0};
  };
  static constexpr std::size_t kReaderSlots = 16;

  std::mutex writer_;
  std::atomic<const T*> current_;  // node_'s value, for the unchanged-store check
  std::atomic<Node*> node_;
  std::array<ReaderSlot, kReaderSlots> readers_{};
};

}  // namespace quenvira::detail
