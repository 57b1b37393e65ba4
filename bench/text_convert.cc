// The export's CP932 to UTF-8 conversion in memory, beside the C library's
// converter (iconv(3), what `iconv -f CP932 -t UTF-8` runs) over the same
// text: body lines of Japanese and ASCII words as the mail benchmarks write
// them.  Prints the throughput of each and their ratio.
//
//   build/bench_text_convert [MEGABYTES]   (default 64)
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/bench_files.h"
#include "mail/mail_export.h"

using namespace pmk;

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < (megabytes << 20)) text += bench::body_line(rng);

  size_t replaced = 0;
  std::string ours;
  double own = bench::seconds_of([&] {
    ours.clear();
    append_cp932_as_utf8(ours, text, replaced);
  });

  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("iconv_open");
    return 1;
  }
  std::string theirs(text.size() * 3, '\0');
  size_t theirs_size = 0;
  double lib = bench::seconds_of([&] {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = text.data();
    size_t in_left = text.size();
    char* out = theirs.data();
    size_t out_left = theirs.size();
    iconv(cd, &in, &in_left, &out, &out_left);
    theirs_size = theirs.size() - out_left;
  });
  iconv_close(cd);

  // The export turns CR LF into LF; the C library keeps both.
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("%-28s %8.1f MB  %8.1f MB/s  (%zu bytes out)\n", "append_cp932_as_utf8", mb, mb / own, ours.size());
  std::printf("%-28s %8.1f MB  %8.1f MB/s  (%zu bytes out, %zu more CRs)\n", "iconv(3) CP932 to UTF-8", mb, mb / lib,
              theirs_size, lines);
  std::printf("ratio %.2f\n", lib / own);
  bool same = ours.size() + lines == theirs_size && replaced == 0;
  if (!same) std::printf("the outputs differ in size\n");
  return same ? 0 : 1;
}
