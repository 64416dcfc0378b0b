// Counts the heap allocations of the calling thread while a scope is open (malloc is replaced for
// the whole benchmark program; counting costs one thread-local test per call otherwise).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

struct AllocationCount {
  std::uint64_t Calls = 0;
  std::uint64_t Bytes = 0;
  std::uint64_t PeakLive = 0;  // the most bytes live at once, counted from the scope's start
};

class CountAllocations {
 public:
  CountAllocations();
  ~CountAllocations();
  AllocationCount Result() const;
};

}  // namespace bench
