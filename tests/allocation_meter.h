// The heap memory in use, as a test sees it: every allocation through
// operator new is counted (the test binary replaces the global operator new
// and delete with counting ones), so a test can bound the memory a piece of
// the program holds at its peak.
#pragma once

#include <cstddef>

namespace pmk::test {

// Bytes allocated through operator new and not yet freed.
size_t heap_in_use();

// The highest heap_in_use() since the meter was made, above what was in use
// when it was made.
class PeakHeap {
 public:
  PeakHeap();
  ~PeakHeap();
  size_t peak_above_start() const;

 private:
  size_t start_;
};

}  // namespace pmk::test
