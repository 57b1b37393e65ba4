// The mail file index: one entry per undeleted mail of a mail file, built by
// scanning the file, and the text of one indexed mail for the viewer.
//
// Every undeleted mail of a file is indexed, however many the file holds:
// files grow at their end and lists show the newest mail first, so a limit
// counted in file order would hide the newest mail.  Callers that need a
// bound (the integrated search keeps 300 results) apply it themselves.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "directory/id_directory.h"
#include "mail/display_lines.h"
#include "mail/mail_scan.h"
#include "shell/context.h"

namespace pmk {

// A text field of a fixed width: its bytes, blank-padded on the right and
// cut when longer, held in the record itself (an index of many thousand
// mails is then one block of memory, filled without allocating).
template <size_t N>
struct FixedText {
  std::array<char, N> bytes;

  FixedText() { bytes.fill(' '); }
  explicit FixedText(std::string_view text) { assign(text); }
  FixedText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  void assign(std::string_view text) {
    size_t n = std::min(text.size(), N);
    if (n) std::memcpy(bytes.data(), text.data(), n);  // an empty view may have no data
    std::memset(bytes.data() + n, ' ', N - n);
  }
  static constexpr size_t size() { return N; }
  std::string_view view() const { return std::string_view(bytes.data(), N); }
  operator std::string_view() const { return view(); }
  friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const FixedText& a, const FixedText& b) = default;
  friend std::ostream& operator<<(std::ostream& out, const FixedText& t) { return out << t.view(); }
};

// One mail of a mail file; a plain record (copied as bytes).
struct MailIndexEntry {
  FixedText<16> name;          // the sender (received) or the addressee's directory name (send)
  FixedText<8> user_id;        // the sender (received) or the addressee (send)
  FixedText<8> date;           // YY?MM?DD
  FixedText<5> time;           // hh:mm
  FixedText<8> sent_date;      // send mail only; blanks while unsent, "00000000" for a short header
  FixedText<40> title;         //
  FixedText<1> kind;           // set by the integrated search (blank from the scanners)
  FixedText<20> file_name;     // set by the integrated search (blank from the scanners)
  int64_t start_position = 0;  // the mail's first byte, 1-based
  int64_t end_position = 0;    // the mail's last byte (send mail only)
};

static_assert(std::is_trivially_copyable_v<MailIndexEntry>);

// One mail of a browser's list: where it is, and the keys it is sorted and
// searched by, packed into integers (32 bytes a mail).  Its texts are read
// back from the file when its row is drawn or printed (read_list_row), so
// that the list of a file of a million mails stays a few tens of megabytes.
// A key is the field's 8 bytes, blank-padded, as a big-endian number: keys
// compare as the fields compare as byte strings.
struct MailPosition {
  int64_t start_position = 0;  // the mail's first byte, 1-based
  uint64_t date_key = 0;       // the list date (YY?MM?DD)
  uint64_t user_id_key = 0;    // the sender's or the addressee's User-ID
  uint32_t length = 0;         // the mail's bytes before its ETX (capped)
  uint32_t flags = 0;          // kUnsentMail
};
static_assert(sizeof(MailPosition) == 32);
constexpr uint32_t kUnsentMail = 1;

// The key of an 8-byte field (blank-padded or cut), and the field again.
uint64_t pack_field_key(std::string_view field);
std::string unpack_field_key(uint64_t key);

// A growing array of plain records that never holds two copies of itself:
// it grows with realloc, which moves a large block by remapping its pages
// instead of copying them, so an index's peak memory is its own size.
template <typename T>
class PackedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PackedArray() = default;
  PackedArray(const PackedArray&) = delete;
  PackedArray& operator=(const PackedArray&) = delete;
  PackedArray(PackedArray&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  PackedArray& operator=(PackedArray&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    return *this;
  }
  ~PackedArray() { std::free(data_); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  void clear() { size_ = 0; }
  void release() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  void push_back(const T& value) {
    if (size_ == capacity_) grow(capacity_ < 1024 ? 1024 : capacity_ + capacity_ / 2);
    data_[size_++] = value;
  }

 private:
  void grow(size_t capacity) {
    void* p = std::realloc(data_, capacity * sizeof(T));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = capacity;
  }
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

using MailPositions = PackedArray<MailPosition>;

// An entry with every text field blank.
MailIndexEntry blank_mail_index_entry();

// Error codes of the scanners.
constexpr int kIndexDone = 0;
constexpr int kIndexEmptyFile = 8;  // received mail: the file holds at most one byte
constexpr int kIndexCannotOpen = 9;

// Scans a received-mail file: the header line (sender's name in columns
// 5-20, User-ID 23-30, date 41-48, time 50-54) and the subject line (title
// in columns 11-50) of every mail not marked "#D ".  index is replaced.
// Returns the number of entries; error_code 0, 8 or 9.
int index_received_mail_file(Context& ctx, std::string_view file_name, std::vector<MailIndexEntry>& index,
                             int& error_code, size_t block = kMailScanBlock);

// The same over a byte source (a file of the file table, or a plain
// descriptor for the subcommands).  Returns the number of entries.
int index_received_mails(FileWindow& w, std::vector<MailIndexEntry>& index);

// Scans a send-mail file: the "#S " header (date, time, sending date) and
// the header lines (the destination: the User-ID and the addressee's name
// from the User-ID directory; the subject) of every mail not marked "#D ".
// A marker in the body never counts.  A SUB byte ends the data.  index is
// replaced.  Returns the number of entries; unsent_count the unsent ones;
// error_code 0 or 9.
int index_send_mail_file(Context& ctx, std::string_view file_name, std::vector<MailIndexEntry>& index,
                         int& unsent_count, int& error_code, size_t block = kMailScanBlock);

// The same over a byte source, with the User-ID directory's entries given.
int index_send_mails(FileWindow& w, const std::vector<UserIdEntry>& directory, std::vector<MailIndexEntry>& index,
                     int& unsent_count);

// The lists of the browsers, the search and list printing: the positions
// and keys of every undeleted mail (the same mails the scanners above
// index, in file order).  Returns the number of entries.
int index_received_positions(FileWindow& w, MailPositions& list);
// The scan under both: each mail's position and keys handed to `visit` in
// file order, nothing kept (the integrated search decides on each mail as
// the scan passes it).
void scan_mail_positions(FileWindow& w, bool send, const std::function<void(const MailPosition&)>& visit);
int index_send_positions(FileWindow& w, MailPositions& list, int& unsent_count);

// The same for a file of the file table (the browsers): error_code as the
// scanners above give it.  The send list also gets the User-ID directory's
// names for its rows.
int index_received_mail_list(Context& ctx, std::string_view file_name, MailPositions& list, int& error_code);
struct DirectoryNamesHandle;
int index_send_mail_list(Context& ctx, std::string_view file_name, MailPositions& list, DirectoryNamesHandle& directory,
                         int& unsent_count, int& error_code);

// A window over a mail file of the file table for reading rows back; no
// message when it cannot be opened (false).  Closed with
// close_mail_list_window.
bool open_mail_list_window(Context& ctx, std::string_view file_name, FileWindow& w, size_t block);
void close_mail_list_window(Context& ctx, FileWindow& w);

// The User-ID directory as the send lists name addressees: for each User-ID
// without its trailing blanks, the name of the last entry that has it.
struct DirectoryNames;
struct DirectoryNamesHandle {
  std::shared_ptr<const DirectoryNames> names;
};
DirectoryNamesHandle directory_names_of(const std::vector<UserIdEntry>& entries);

// The row of a list entry, read back from the file: the texts the scanners
// give the mail, decoded from the header lines at its position.  False when
// the file no longer holds that mail there (it was changed under the list:
// no mail starts at the position, or its keys differ); the row is then
// blank.  `directory` names a send mail's addressee.
bool read_list_row(FileWindow& w, bool send, const DirectoryNamesHandle& directory, const MailPosition& entry,
                   MailIndexEntry& row);

// The text of the mail at the start position for the viewer: lines wrapped
// after 80 bytes, CR kept, SUB dropped, ETX ends the mail; at most 300 lines
// (message 30 beyond).  All 300 slots are emptied first.  Returns the number
// of lines; 0 when the file cannot be opened (reported by the trap).
int load_mail_text(Context& ctx, std::string_view file_name, int64_t start_position, DisplayLines& lines,
                   size_t block = kMailScanBlock);

}  // namespace pmk
