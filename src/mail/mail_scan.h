// Reading mail files forward in large blocks.
//
// A mail file can be far larger than anything the program should hold in
// memory, and its bytes are arbitrary: lines of megabytes, no line ends at
// all, NULs.  The readers therefore see the file through a window of one
// block that slides forward, and find the bytes they stop at (ETX, LF, CR,
// SUB) and the markers they look for with memchr-class scanning.  Positions
// are 1-based file positions, as mail positions are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_layout.h"
#include "shell/context.h"

namespace pmk {

// The block the scanners read at a time.
constexpr size_t kMailScanBlock = size_t{1} << 18;  // 256 KiB: large reads that stay in the cache
// The smallest block a caller may ask for (tests use small blocks to put the
// block edges everywhere).
constexpr size_t kMinScanBlock = 16;

// The byte source of the readers.  With a Context it reads through the
// program's file table, and a failed read goes to the error trap (the
// screens' messages); without one it reads a plain descriptor, and a failed
// read comes back as a value in `error` (the subcommands, which have no
// screen).  Either way a failed read ends the data where it failed.
struct FileWindow {
  Context* ctx = nullptr;  // null: `file` is a plain descriptor
  int file = 0;            // the file number of the file table, or the descriptor
  int error = 0;           // a plain descriptor's failed read: its errno
  int64_t end = 1;         // the position after the last byte: length + 1
  size_t block = kMailScanBlock;
  std::vector<char> buffer;
  int64_t base = 1;     // the position of buffer[0]
  size_t size = 0;      // bytes held
  bool failed = false;  // a read failed: the trap has run and the data ends there
  // Asked after each read of a plain descriptor with the position reached:
  // a long command moves its progress line here and, by answering false,
  // ends the data there as a failed read would (error ECANCELED).
  bool (*on_read)(void* data, int64_t position) = nullptr;
  void* on_read_data = nullptr;
};

// Sets up a window over an open file of the given length.
void open_window(FileWindow& w, Context& ctx, int file, int64_t length, size_t block = kMailScanBlock);
// Sets up a window over an open plain descriptor of the given length.
void open_descriptor_window(FileWindow& w, int fd, int64_t length, size_t block = kMailScanBlock);
// Opens a regular file read-only for a window over a plain descriptor; the
// caller closes it with close_path_window.  False with `error` ("PATH:
// reason") when it cannot be opened or is not a regular file, or when an
// interrupted append's journal is there and cannot be applied (see
// open_file).
bool open_path_window(FileWindow& w, const std::string& path, std::string& error, size_t block = kMailScanBlock);
void close_path_window(FileWindow& w);

// One mail of the file seen through a window: its first byte and the
// position of the byte that ends it (its ETX, a SUB that ends the data, or
// w.end).  The frame is mail_layout's: an ETX at the very end starts no mail.
struct MailFrame {
  int64_t start = 1;
  int64_t stop = 1;
  int ended_by = -1;  // kEtx, kSub, or -1 at the end of the data
  bool deleted = false;
};
// The first mail of the file; false when it holds none.
bool first_mail(FileWindow& w, bool sub_ends_data, MailFrame& mail);
// The mail after `mail`; false when there is none.
bool next_mail(FileWindow& w, const MailFrame& mail, bool sub_ends_data, MailFrame& next);

// The bytes from pos on: a pointer and their number in `avail`, at least
// min(need, w.end - pos) of them (need is capped at the block size).  A read
// failure ends the data at pos.
const char* window_at(FileWindow& w, int64_t pos, size_t need, size_t& avail);
// window_at when the bytes are not held yet: reads a block from pos.
const char* window_reload(FileWindow& w, int64_t pos, size_t need, size_t& avail);

inline const char* window_at(FileWindow& w, int64_t pos, size_t need, size_t& avail) {
  if (pos >= w.base && pos < w.base + static_cast<int64_t>(w.size) && pos < w.end) {
    size_t off = static_cast<size_t>(pos - w.base);
    size_t held = std::min(w.size - off, static_cast<size_t>(w.end - pos));
    if (held >= need || held >= w.block || pos + static_cast<int64_t>(held) >= w.end) {
      avail = held;
      return w.buffer.data() + off;
    }
  }
  return window_reload(w, pos, need, avail);
}

// The first position in [from, to) (to capped at the end of the data) that
// holds one of the 1 to 3 bytes of `set`; the capped `to` when none does.
int64_t find_first_of(FileWindow& w, int64_t from, int64_t to, std::string_view set);
// Appends to out the bytes of [from, to), at most n of them.
void copy_bytes(FileWindow& w, int64_t from, int64_t to, size_t n, std::string& out);
// The byte at pos, or -1 past the end.
int byte_at(FileWindow& w, int64_t pos);

// Scanning memory: the index of the first byte of p[0..n) that is one of a,
// b, c (give the same byte twice for fewer), or n.
size_t scan_for_any(const char* p, size_t n, uint8_t a, uint8_t b, uint8_t c);
// The same for two bytes (ETX and SUB, CR and LF): one pass for both where
// the processor has AVX2 and the bytes are below 128 and differ in their low
// four bits, else the C library's memchr for each (which beats a scan for
// both at once with 16-byte vectors).
size_t scan_for_either(const char* p, size_t n, uint8_t a, uint8_t b);

}  // namespace pmk
