#include "alloc_counter.h"

#include <malloc.h>

#include <cstring>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

struct Tally {
  bool on = false;
  std::uint64_t calls = 0;
  std::uint64_t bytes = 0;
  std::int64_t live = 0;
  std::int64_t peak = 0;
};
thread_local Tally tally;

void Add(void* p) {
  if (!p || !tally.on) return;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  ++tally.calls;
  tally.bytes += static_cast<std::uint64_t>(size);
  tally.live += size;
  if (tally.live > tally.peak) tally.peak = tally.live;
}

void Remove(void* p) {
  if (!p || !tally.on) return;
  tally.live -= static_cast<std::int64_t>(malloc_usable_size(p));
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  Add(p);
  return p;
}

void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  Add(p);
  return p;
}

void* realloc(void* old, size_t size) {
  Remove(old);
  void* p = __libc_realloc(old, size);
  Add(p);
  return p;
}

void free(void* p) {
  Remove(p);
  __libc_free(p);
}

}  // extern "C"

namespace bench {

CountAllocations::CountAllocations() {
  tally = Tally{};
  tally.on = true;
}

CountAllocations::~CountAllocations() {
  tally.on = false;
}

AllocationCount CountAllocations::Result() const {
  return {tally.calls, tally.bytes, static_cast<std::uint64_t>(tally.peak)};
}

}  // namespace bench
