// The CP932 table as the C library's converter has it, in both directions:
// what the build writes into constant arrays (tools/make_cp932_tables.cc),
// and what a test compares those arrays with.  Not used by the program.
//
// decode holds, per two-byte code (index (lead << 8) | trail), its code
// point; encode holds, per code point of the Basic Multilingual Plane, its
// code, 0 for none.  Where CP932 maps several codes to one code point (the
// NEC and IBM copies of the extension characters), encode keeps the code the
// converter's own encoder chooses, so a character typed always becomes the
// usual code.
#pragma once

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/platform/sjis.h"

namespace pmk::cp932_iconv {

struct Table {
  std::vector<uint32_t> decode;  // index (lead << 8) | trail
  std::vector<uint16_t> encode;  // index: the code point
};

inline uint32_t iconv_decode_pair(iconv_t cd, uint8_t lead, uint8_t trail) {
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 2, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != 4) return 0;
  uint32_t cp;
  std::copy_n(out, 4, reinterpret_cast<char*>(&cp));
  return cp;
}

inline bool iconv_encode(iconv_t cd, uint32_t cp, uint16_t& code) {
  char in[4];
  std::copy_n(reinterpret_cast<const char*>(&cp), 4, in);
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 4, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || sizeof out - ol != 2) return false;
  code = static_cast<uint16_t>((static_cast<uint8_t>(out[0]) << 8) | static_cast<uint8_t>(out[1]));
  return true;
}

// Decodes every two-byte code of one lead byte in a single iconv call (a
// call per code made the table the largest part of the start-up): the valid
// pairs each give one code point; an invalid pair stops the call, is
// skipped, and the call goes on after it.
inline void decode_row(iconv_t cd, uint8_t lead, std::vector<uint32_t>& decode) {
  std::string in;
  for (int trail = 0x40; trail <= 0xFC; ++trail) {
    if (!is_sjis_trail(static_cast<uint8_t>(trail))) continue;
    in.push_back(static_cast<char>(lead));
    in.push_back(static_cast<char>(trail));
  }
  std::vector<uint32_t> out(in.size() / 2 + 1);
  size_t pos = 0;
  while (pos < in.size()) {
    char* ip = in.data() + pos;
    size_t il = in.size() - pos;
    char* op = reinterpret_cast<char*>(out.data());
    size_t ol = out.size() * 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    size_t pairs = static_cast<size_t>(ip - (in.data() + pos)) / 2;
    size_t points = static_cast<size_t>(op - reinterpret_cast<char*>(out.data())) / 4;
    if (pairs == points) {
      for (size_t k = 0; k < pairs; ++k) {
        uint8_t trail = static_cast<uint8_t>(in[pos + 2 * k + 1]);
        decode[(lead << 8) | trail] = out[k];
      }
    } else {
      // Not one code point per pair: decode this stretch code by code.
      for (size_t k = 0; k < pairs; ++k) {
        uint8_t trail = static_cast<uint8_t>(in[pos + 2 * k + 1]);
        decode[(lead << 8) | trail] = iconv_decode_pair(cd, lead, trail);
      }
    }
    pos += pairs * 2;
    if (r == static_cast<size_t>(-1) || il != 0) pos += 2;  // the invalid pair
  }
}

// False when the C library has no CP932 converter.
inline bool build_table(Table& t) {
  t.decode.assign(65536, 0);
  t.encode.assign(65536, 0);
  iconv_t dec = iconv_open("UTF-32LE", "CP932");
  iconv_t enc = iconv_open("CP932", "UTF-32LE");
  if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1)) return false;
  for (int lead = 0x81; lead <= 0xFC; ++lead)
    if (is_sjis_lead(static_cast<uint8_t>(lead))) decode_row(dec, static_cast<uint8_t>(lead), t.decode);
  // The encoder's choice for every code point, in one call: each gives
  // two bytes; where that does not hold, code point by code point.
  std::vector<uint32_t> points;
  std::vector<uint16_t> codes;
  for (int code = 0; code < 65536; ++code) {
    if (t.decode[code] == 0) continue;
    points.push_back(t.decode[code]);
    codes.push_back(static_cast<uint16_t>(code));
  }
  std::string bytes(points.size() * 2 + 8, '\0');
  char* ip = reinterpret_cast<char*>(points.data());
  size_t il = points.size() * 4;
  char* op = bytes.data();
  size_t ol = bytes.size();
  iconv(enc, nullptr, nullptr, nullptr, nullptr);
  bool batch = iconv(enc, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 &&
               static_cast<size_t>(op - bytes.data()) == points.size() * 2;
  for (size_t k = 0; k < points.size(); ++k) {
    uint16_t chosen;
    if (batch)
      chosen =
          static_cast<uint16_t>((static_cast<uint8_t>(bytes[2 * k]) << 8) | static_cast<uint8_t>(bytes[2 * k + 1]));
    else if (!iconv_encode(enc, points[k], chosen))
      chosen = codes[k];
    if (t.decode[chosen] != points[k]) chosen = codes[k];
    // Several codes of one code point all get the encoder's choice; where
    // the encoder has none, the lowest of them.
    if (points[k] > 0xFFFF) continue;
    uint16_t& e = t.encode[points[k]];
    if (e == 0 || chosen < e) e = chosen;
  }
  iconv_close(dec);
  iconv_close(enc);
  return true;
}

}  // namespace pmk::cp932_iconv
