/*
 * Replaces the global new and delete so that each block's size is added to a running total and
 * taken off again on release; while a PeakHeap exists, allocations also raise one peak shared by
 * all meters.
 */
#include "allocation_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> g_in_use{0};
std::atomic<size_t> g_peak{0};
std::atomic<int> g_watching{0};

void* counted_alloc(size_t n) {
  // malloc(0) may return null, which would be mistaken for exhausted memory.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  // Counts the usable size, not n, because counted_free has only the pointer to ask.
  size_t now = g_in_use.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  if (g_watching.load(std::memory_order_relaxed) > 0) {
    size_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
    // value.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}

void counted_free(void* p) {
  if (!p) return;
  // The size must be read before the block is freed.
  g_in_use.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return counted_alloc(n); }
void* operator new[](size_t n) { return counted_alloc(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

namespace pmk::test {

size_t heap_in_use() { return g_in_use.load(); }

PeakHeap::PeakHeap() : start_(g_in_use.load()) {
  g_peak.store(start_);
  ++g_watching;
}

PeakHeap::~PeakHeap() { --g_watching; }

size_t PeakHeap::peak_above_start() const {
  size_t peak = g_peak.load();
  // Avoids unsigned wrap-around if a later meter restarted the peak lower.
  return peak > start_ ? peak - start_ : 0;
}

}  // namespace pmk::test
