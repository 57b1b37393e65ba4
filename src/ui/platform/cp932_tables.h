// The CP932 table in constant arrays, written at build time from the C
// library's converter (tools/make_cp932_tables.cc), so that a start needs
// neither the converter nor its modules.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pmk::cp932 {

// Two-byte codes: 60 lead bytes (0x81-0x9F, 0xE0-0xFC) by the 189 bytes
// 0x40-0xFC after them; the code point, or 0 where CP932 has none.
constexpr int kLeads = 60, kTrails = 189;
inline int lead_index(uint8_t lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31; }
extern const uint16_t kDecode[kLeads][kTrails];

// Code point to code: (code point << 16) | code, in the order of the code
// points, one entry for each code point CP932 has (where it has several
// codes, the one the converter's encoder chooses).
extern const uint32_t kEncode[];
extern const size_t kEncodeCount;

}  // namespace pmk::cp932
