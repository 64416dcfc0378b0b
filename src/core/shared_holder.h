#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace quenvira::detail {

// One process-wide value that is replaced whole: readers get the value of the moment and keep it
// for as long as they need, whatever a writer installs meanwhile. Reads are on every call's path
// and take no mutex; writers, which are rare, are serialised among themselves.
template <class T>
class SharedHolder {
 public:
  SharedHolder() = default;
  explicit SharedHolder(std::shared_ptr<T> initial)
      : value_(std::move(initial)), current_(LoadValue().get()) {}

  std::shared_ptr<T> Load() const { return LoadValue(); }

  void Store(std::shared_ptr<T> value) {
    // Storing what is there already writes nothing shared: callers store the same value on every
    // call, from any number of threads.
    if (current_.load(std::memory_order_acquire) == value.get()) return;
    std::shared_ptr<T> old;
    {
      std::lock_guard guard(writeLock_);  // keeps current_ in step with value_
      current_.store(value.get(), std::memory_order_release);
      old = ExchangeValue(std::move(value));
    }
    // The old value is released outside the lock: its destructor may do work.
  }

 private:
#ifdef __cpp_lib_atomic_shared_ptr
  std::shared_ptr<T> LoadValue() const {
    return value_.load(std::memory_order_acquire);
  }
  std::shared_ptr<T> ExchangeValue(std::shared_ptr<T> value) {
    return value_.exchange(std::move(value), std::memory_order_acq_rel);
  }
  std::atomic<std::shared_ptr<T>> value_;
#else
  // Without atomic shared pointers the readers share the writers' lock.
  std::shared_ptr<T> LoadValue() const {
    std::lock_guard guard(writeLock_);
    return value_;
  }
  std::shared_ptr<T> ExchangeValue(std::shared_ptr<T> value) {
    return std::exchange(value_, std::move(value));  // writeLock_ is held
  }
  std::shared_ptr<T> value_;
#endif
  mutable std::mutex writeLock_;
  std::atomic<const T*> current_{nullptr};  // the value's address, readable without a lock
};

}  // namespace quenvira::detail
