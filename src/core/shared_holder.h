#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace quenvira::detail {

// One process-wide value that is replaced whole: readers get the value of the moment and keep it
// for as long as they need, whatever a writer installs meanwhile.
template <class T>
class SharedHolder {
 public:
  SharedHolder() = default;
  explicit SharedHolder(std::shared_ptr<T> initial)
      : value_(std::move(initial)), current_(value_.get()) {}

  std::shared_ptr<T> Load() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  void Store(std::shared_ptr<T> value) {
    // Storing what is there already writes nothing shared: callers store the same value on every
    // call, from any number of threads.
    if (current_.load(std::memory_order_acquire) == value.get()) return;
    std::shared_ptr<T> old;
    {
      std::lock_guard guard(lock_);
      current_.store(value.get(), std::memory_order_release);
      old = std::exchange(value_, std::move(value));
    }
    // The old value is released outside the lock: its destructor may do work.
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<T> value_;
  std::atomic<const T*> current_{nullptr};  // value_.get(), readable without the lock
};

}  // namespace quenvira::detail
