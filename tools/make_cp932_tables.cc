// Writes the CP932 table of the C library's converter as constant arrays
// (ui/platform/cp932_tables.h), a source file of the build.
// Usage: make_cp932_tables OUTPUT.cc
#include <cstdio>
#include <string>

#include "ui/platform/cp932_iconv.h"
#include "ui/platform/cp932_tables.h"

// Builds the whole output text in memory and opens the file last, so a missing converter or an
// out-of-range code leaves an existing output untouched. Returns 2 for wrong usage, 1 for any
// other failure.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_cp932_tables OUTPUT.cc\n");
    return 2;
  }
  pmk::cp932_iconv::Table t;
  if (!pmk::cp932_iconv::build_table(t)) {
    std::fprintf(stderr, "make_cp932_tables: the C library has no CP932 converter\n");
    return 1;
  }
  std::string out =
      "// Written by tools/make_cp932_tables.cc from the C library's CP932 converter.\n"
      "#include \"ui/platform/cp932_tables.h\"\n\nnamespace pmk::cp932 {\n\nconst uint16_t kDecode[kLeads][kTrails] = "
      "{\n";
  char buf[32];
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    // A skipped lead gets no row, so rows are packed and a row's index is not simply lead - 0x81.
    if (!pmk::is_sjis_lead(static_cast<uint8_t>(lead))) continue;
    out += "    {";
    // No trail is skipped, so the column is always trail - 0x40.
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const uint32_t cp = t.decode[(lead << 8) | trail];
      // The kDecode elements are uint16_t; a larger value would not fit.
      if (cp > 0xFFFF) {
        std::fprintf(stderr, "make_cp932_tables: %02X%02X is beyond U+FFFF\n", lead, trail);
        return 1;
      }
      std::snprintf(buf, sizeof buf, "%u,", cp);
      out += buf;
    }
    out += "},\n";
  }
  out += "};\n\nconst uint32_t kEncode[] = {\n";
  size_t n = 0;
  // Ascending cp in the high half leaves the entries sorted: U+3042 with code 0x82A0 becomes
  // 0x304282A0.
  for (uint32_t cp = 0; cp < 65536; ++cp) {
    if (t.encode[cp] == 0) continue;
    std::snprintf(buf, sizeof buf, "0x%08Xu,", cp << 16 | t.encode[cp]);
    out += buf;
    if (++n % 8 == 0) out += "\n";
  }
  out += "\n};\n\nconst size_t kEncodeCount = " + std::to_string(n) + ";\n\n}  // namespace pmk::cp932\n";
  FILE* f = std::fopen(argv[1], "wb");
  // fclose is checked too, since buffered bytes may fail only when flushed.
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_cp932_tables: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
