#pragma once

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
  explicit SharedHolder(std::shared_ptr<T> initial) : value_(std::move(initial)) {}

  std::shared_ptr<T> Load() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  void Store(std::shared_ptr<T> value) {
    std::shared_ptr<T> old;
    {
      std::lock_guard guard(lock_);
      old = std::exchange(value_, std::move(value));
    }
    // The old value is released outside the lock: its destructor may do work.
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<T> value_;
};

}  // namespace quenvira::detail
