// A line for tests that drops its connection at a chosen point.
#pragma once

#include <string>
#include <utility>

#include "online/platform/serial_line.h"

namespace pmk::test {

// A line in front of another that ends its connection once the bytes read
// hold a text: nothing more arrives, and the line reports the end as a
// lost carrier or a closed link would.
class CutLine final : public SerialLine {
 public:
  CutLine(SerialLine& inner, std::string cut_after) : inner_(inner), cut_after_(std::move(cut_after)) {}
  size_t bytes_waiting() override { return cut_ ? 0 : inner_.bytes_waiting(); }
  size_t read(uint8_t* buffer, size_t n) override {
    if (cut_) return 0;
    size_t k = inner_.read(buffer, n);
    seen_.append(reinterpret_cast<const char*>(buffer), k);
    cut_ = seen_.find(cut_after_) != std::string::npos;
    return k;
  }
  int write(const uint8_t* bytes, size_t n) override { return cut_ ? 0 : inner_.write(bytes, n); }
  WaitSource wait_source() override { return cut_ ? WaitSource{} : inner_.wait_source(); }
  bool connection_ended() override { return cut_ && !std::exchange(reported_, true); }

 private:
  SerialLine& inner_;
  std::string cut_after_, seen_;
  bool cut_ = false, reported_ = false;
};

}  // namespace pmk::test
