#include "mail/mail_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shell/files.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace pmk {

size_t scan_for_any(const char* p, size_t n, uint8_t a, uint8_t b, uint8_t c) {
  if (a == b && b == c) {
    const void* hit = std::memchr(p, a, n);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : n;
  }
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
  auto hits = [&](const char* q) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  };
  for (; i + 64 <= n; i += 64) {
    unsigned m0 = hits(p + i), m1 = hits(p + i + 16), m2 = hits(p + i + 32), m3 = hits(p + i + 48);
    if ((m0 | m1 | m2 | m3) == 0) continue;
    if (m0) return i + static_cast<size_t>(__builtin_ctz(m0));
    if (m1) return i + 16 + static_cast<size_t>(__builtin_ctz(m1));
    if (m2) return i + 32 + static_cast<size_t>(__builtin_ctz(m2));
    return i + 48 + static_cast<size_t>(__builtin_ctz(m3));
  }
  for (; i + 16 <= n; i += 16) {
    unsigned m = hits(p + i);
    if (m) return i + static_cast<size_t>(__builtin_ctz(m));
  }
#endif
  for (; i < n; ++i) {
    uint8_t x = static_cast<uint8_t>(p[i]);
    if (x == a || x == b || x == c) return i;
  }
  return n;
}

namespace {

// Reads count bytes at pos from a plain descriptor; fewer at its end.  A
// failure keeps what was read and notes the errno.
bool read_descriptor_at(FileWindow& w, int64_t pos, char* out, size_t count, size_t& got) {
  got = 0;
  while (got < count) {
    ssize_t n = ::pread(w.file, out + got, count - got, static_cast<off_t>(pos - 1) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      w.error = errno;
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (w.on_read && !w.on_read(w.on_read_data, pos + static_cast<int64_t>(got))) {
    w.error = ECANCELED;
    return false;
  }
  return true;
}

void set_up(FileWindow& w, int64_t length, size_t block) {
  w.end = length + 1;
  w.block = std::max(block, kMinScanBlock);
  // A small file needs no more than its own size.
  size_t wanted = static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(length, 0), static_cast<int64_t>(w.block)));
  w.buffer.assign(std::max(wanted, kMinScanBlock), 0);
  w.base = 1;
  w.size = 0;
  w.failed = false;
  w.error = 0;
}

// The mail that starts at `start`, unless it starts at the end of the data.
bool mail_from(FileWindow& w, int64_t start, bool sub_ends_data, MailFrame& mail) {
  if (!starts_mail(start, w.end)) return false;
  auto scan = [&](const char* p, size_t n) {
    return sub_ends_data ? scan_for_either(p, n, kEtx, kSub) : scan_for_any(p, n, kEtx, kEtx, kEtx);
  };
  // The mail's end among the bytes held.  A mail that runs on past them
  // makes the window read a block from the mail's start, so that every mail
  // shorter than a block is held whole while its header is read: no block
  // is read twice.
  size_t held = 0;
  const char* h = window_at(w, start, 1, held);
  size_t n = h ? scan(h, held) : 0;
  int64_t stop = start + static_cast<int64_t>(n);
  if (!h || n == held) {
    if (h && held < w.block && stop < w.end) window_reload(w, start, w.block, held);
    stop = sub_ends_data ? find_first_of(w, start, w.end, "\x03\x1a") : find_first_of(w, start, w.end, "\x03");
  }
  // A failed read may have ended the data where the mail would start; a
  // SUB there ends the data of a send file.
  if (!starts_mail(start, w.end) || (stop == start && byte_at(w, stop) == kSub)) return false;
  mail.start = start;
  mail.stop = stop;
  mail.ended_by = stop < w.end ? byte_at(w, stop) : -1;
  size_t avail = 0;
  const char* p = window_at(w, start, 3, avail);
  mail.deleted =
      p && is_deleted_mail(std::string_view(p, std::min<size_t>({avail, 3, static_cast<size_t>(stop - start)})));
  return true;
}

}  // namespace

void open_window(FileWindow& w, Context& ctx, int file, int64_t length, size_t block) {
  w.ctx = &ctx;
  w.file = file;
  set_up(w, length, block);
}

void open_descriptor_window(FileWindow& w, int fd, int64_t length, size_t block) {
  w.ctx = nullptr;
  w.file = fd;
  set_up(w, length, block);
}

bool open_path_window(FileWindow& w, const std::string& path, std::string& error, size_t block) {
  // An append that was killed left the first part of a mail and its
  // journal: the file is put back first, and not read as it is when that is
  // refused (the cut mail would pass for a whole one).
  if (int err = recover_interrupted_append(path); err != 0) {
    error = path + ": a mail cut off by an interrupted append cannot be taken back: " + std::strerror(err);
    return false;
  }
  // Opened without waiting: a FIFO named in the register would otherwise
  // block the open until some writer came.  Only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    ::close(fd);
    errno = 0;
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  open_descriptor_window(w, fd, static_cast<int64_t>(st.st_size), block);
  return true;
}

void close_path_window(FileWindow& w) {
  if (!w.ctx && w.file >= 0) ::close(w.file);
  w.file = -1;
}

bool first_mail(FileWindow& w, bool sub_ends_data, MailFrame& mail) { return mail_from(w, 1, sub_ends_data, mail); }

bool next_mail(FileWindow& w, const MailFrame& mail, bool sub_ends_data, MailFrame& next) {
  if (mail.ended_by != kEtx) return false;
  return mail_from(w, mail.stop + 1, sub_ends_data, next);
}

const char* window_reload(FileWindow& w, int64_t pos, size_t need, size_t& avail) {
  avail = 0;
  if (pos < 1 || pos >= w.end) return nullptr;
  size_t left = static_cast<size_t>(w.end - pos);
  size_t wanted = std::min({need, w.block, left});
  if (pos >= w.base && pos < w.base + static_cast<int64_t>(w.size)) {
    size_t off = static_cast<size_t>(pos - w.base);
    if (w.size - off >= wanted) {
      avail = std::min(w.size - off, left);
      return w.buffer.data() + off;
    }
  }
  size_t count = std::min(w.block, left);
  if (w.buffer.size() < count) w.buffer.resize(count);
  size_t got = 0;
  bool ok = w.ctx ? read_at(*w.ctx, w.file, pos, w.buffer.data(), count, got)
                  : read_descriptor_at(w, pos, w.buffer.data(), count, got);
  w.base = pos;
  w.size = got;
  if (!ok) w.failed = true;
  if (!ok || got < count) w.end = pos + static_cast<int64_t>(got);  // the data ends here
  avail = got;
  return got ? w.buffer.data() : nullptr;
}

namespace {

size_t scan_for_either_by_memchr(const char* p, size_t n, uint8_t a, uint8_t b) {
  const void* hit_a = std::memchr(p, a, n);
  size_t end = hit_a ? static_cast<size_t>(static_cast<const char*>(hit_a) - p) : n;
  const void* hit_b = std::memchr(p, b, end);
  return hit_b ? static_cast<size_t>(static_cast<const char*>(hit_b) - p) : end;
}

#if defined(__x86_64__) && defined(__GNUC__)
// One pass for both bytes, 128 bytes a round: a byte's low four bits pick
// from a table of 16 the one byte with those bits that may match (a or b),
// or a byte that cannot, and one comparison with the picked byte tells a
// hit.  The table lookup (vpshufb) gives 0 for bytes of 128 and up, which
// then never match: a and b must be below 128, non-zero is not needed.
// This needs a and b to differ in their low four bits.
// The bytes of 32 at q that are a hit.  vpshufb looks up each byte's low
// four bits (bits 4-6 are ignored) and gives 0 where the top bit is set.
__attribute__((target("avx2"), always_inline)) inline __m256i either_hits(const char* q, __m256i lookup) {
  __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  return _mm256_cmpeq_epi8(x, _mm256_shuffle_epi8(lookup, x));
}

__attribute__((target("avx2"))) size_t scan_for_either_avx2(const char* p, size_t n, uint8_t a, uint8_t b) {
  alignas(16) uint8_t table[16];
  for (int i = 0; i < 16; ++i) table[i] = static_cast<uint8_t>((i + 1) & 0x0f);  // a low nibble other than i
  table[a & 0x0f] = a;
  table[b & 0x0f] = b;
  const __m256i lookup = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    __m256i m0 = either_hits(p + i, lookup), m1 = either_hits(p + i + 32, lookup);
    __m256i m2 = either_hits(p + i + 64, lookup), m3 = either_hits(p + i + 96, lookup);
    __m256i any = _mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3));
    if (_mm256_testz_si256(any, any)) continue;
    uint64_t lo = static_cast<uint32_t>(_mm256_movemask_epi8(m0)) |
                  static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m1))) << 32;
    if (lo) return i + static_cast<size_t>(__builtin_ctzll(lo));
    uint64_t hi = static_cast<uint32_t>(_mm256_movemask_epi8(m2)) |
                  static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m3))) << 32;
    return i + 64 + static_cast<size_t>(__builtin_ctzll(hi));
  }
  for (; i + 32 <= n; i += 32) {
    unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(either_hits(p + i, lookup)));
    if (m) return i + static_cast<size_t>(__builtin_ctz(m));
  }
  for (; i < n; ++i) {
    uint8_t x = static_cast<uint8_t>(p[i]);
    if (x == a || x == b) return i;
  }
  return n;
}

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

}  // namespace

size_t scan_for_either(const char* p, size_t n, uint8_t a, uint8_t b) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (a < 0x80 && b < 0x80 && (a & 0x0f) != (b & 0x0f) && have_avx2()) return scan_for_either_avx2(p, n, a, b);
#endif
  return scan_for_either_by_memchr(p, n, a, b);
}

int64_t find_first_of(FileWindow& w, int64_t from, int64_t to, std::string_view set) {
  uint8_t a = static_cast<uint8_t>(set[0]);
  uint8_t b = static_cast<uint8_t>(set.size() > 1 ? set[1] : set[0]);
  uint8_t c = static_cast<uint8_t>(set.size() > 2 ? set[2] : b);
  for (;;) {
    to = std::min(to, w.end);
    if (from >= to) return to;
    size_t avail = 0;
    const char* p = window_at(w, from, 1, avail);
    if (!p) return std::min(to, w.end);
    size_t n = std::min(avail, static_cast<size_t>(to - from));
    size_t i = set.size() == 2 ? scan_for_either(p, n, a, b) : scan_for_any(p, n, a, b, c);
    if (i < n) return from + static_cast<int64_t>(i);
    from += static_cast<int64_t>(n);
  }
}

void copy_bytes(FileWindow& w, int64_t from, int64_t to, size_t n, std::string& out) {
  while (n > 0) {
    to = std::min(to, w.end);
    if (from >= to) return;
    size_t avail = 0;
    const char* p = window_at(w, from, std::min(n, static_cast<size_t>(to - from)), avail);
    if (!p) return;
    size_t k = std::min({avail, n, static_cast<size_t>(to - from)});
    out.append(p, k);
    n -= k;
    from += static_cast<int64_t>(k);
  }
}

int byte_at(FileWindow& w, int64_t pos) {
  size_t avail = 0;
  const char* p = window_at(w, pos, 1, avail);
  return p ? static_cast<uint8_t>(p[0]) : -1;
}

}  // namespace pmk
