// Scanning memory for the bytes the readers stop at: the vector scans give
// the first hit the plain byte loop gives, at every offset around their
// rounds of 16, 32 and 128 bytes, among bytes that share the low bits of
// the ones looked for (Shift-JIS bytes, LF beside SUB).
#include "mail/mail_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pmk {
namespace {

size_t plain_scan(const std::string& s, size_t n, std::vector<uint8_t> set) {
  for (size_t i = 0; i < n; ++i)
    for (uint8_t c : set)
      if (static_cast<uint8_t>(s[i]) == c) return i;
  return n;
}

// Bytes that look like the ones searched for in their low four bits, or in
// all but their top bit.
std::string decoys(size_t n) {
  const uint8_t pool[] = {0x83, 0x8a, 0x8d, 0x9a, 0x13, 0x0a, 0x0d, 0x1d, 0x23, 0x2a, 0x93, 0xfa, 0x00, 'x'};
  std::string s(n, 'x');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(pool[(i * 5 + 3) % sizeof pool]);
  return s;
}

TEST(MailScan, ScansFindTheFirstOfTheirBytesAtEveryOffset) {
  struct Pair {
    uint8_t a, b;
  };
  // ETX and SUB, the line ends both ways round, and pairs the one-pass scan
  // does not take (the same low bits, a byte of 128 and up).
  const Pair pairs[] = {{kEtx, kSub}, {kCr, kLf}, {kLf, kCr}, {0x03, 0x13}, {0x8a, kLf}};
  for (const Pair& pair : pairs) {
    for (size_t n : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 64u, 127u, 128u, 129u, 200u, 255u, 256u, 300u}) {
      std::string clean = decoys(n);
      // The decoys hold LF and CR: take them out where they are searched for.
      for (char& c : clean)
        if (static_cast<uint8_t>(c) == pair.a || static_cast<uint8_t>(c) == pair.b) c = 'x';
      SCOPED_TRACE(testing::Message() << "bytes " << int(pair.a) << "," << int(pair.b) << " length " << n);
      EXPECT_EQ(scan_for_either(clean.data(), n, pair.a, pair.b), n);
      for (size_t k = 0; k < n; ++k) {
        for (uint8_t first : {pair.a, pair.b}) {
          std::string s = clean;
          s[k] = static_cast<char>(first);
          // A later hit of the other byte must not win.
          if (k + 5 < n) s[k + 5] = static_cast<char>(first == pair.a ? pair.b : pair.a);
          size_t want = plain_scan(s, n, {pair.a, pair.b});
          ASSERT_EQ(scan_for_either(s.data(), n, pair.a, pair.b), want) << "hit at " << k;
          ASSERT_EQ(scan_for_any(s.data(), n, pair.a, pair.b, pair.b), want) << "hit at " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pmk
