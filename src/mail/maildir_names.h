// The names of the messages already in a Maildir that an export can meet
// again.  Only names of the form the export gives ("<16 hex digits>.
// <position>.posmikan", then ":2,<flags>" or nothing) can be the key of a
// mail, so only they are kept, each as one fixed record: the hash and the
// position of the key, and the rest of the name (which of new/ and cur/, and
// the part from ":") as the number of that text in a table of the few texts
// there are.  The directories are read once; the records are sorted by
// position, then hash, and read back in that order by a cursor as the mails
// of a file come by (their positions only grow), so that a file's mails
// find their messages without a table of every name.
//
// The records held in memory are bounded (16 MiB of them by default).  A
// Maildir with more names has them sorted a part at a time, each part (a
// run) written to one temporary file in its tmp/, and the runs merged there
// into one sorted sequence, which the cursors then read through a small
// buffer.  The file has no name from the start (or loses it at once), so a
// crash leaves nothing behind, and it is closed with the MaildirNames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pmk {

struct MaildirName {
  uint64_t hash = 0;
  uint64_t position = 0;  // the low 48 bits; above them the number of the name's rest, plus 1
};

constexpr uint64_t kMaildirPositionBits = 48;
constexpr uint64_t kMaildirPositionMask = (uint64_t{1} << kMaildirPositionBits) - 1;

inline uint64_t name_position(const MaildirName& r) { return r.position & kMaildirPositionMask; }

// The records read_maildir_names keeps in memory at most (16 MiB).
constexpr size_t kMaildirRecordsInMemory = size_t{1} << 20;

struct MaildirNamesLimits {
  size_t records_in_memory = kMaildirRecordsInMemory;  // at least 1 is used
  bool named_temporary = false;                        // a mkstemp file even where the file system makes unnamed ones
};

// The sorted records of a Maildir with more names than memory holds, in a
// temporary file without a name; the descriptor is closed with its owner.
struct MaildirSpill {
  int fd = -1;
  uint64_t offset = 0;  // where the sorted records start in the file, in bytes
  uint64_t count = 0;   // how many there are
  std::string where;    // the directory of the file, for errors

  MaildirSpill() = default;
  MaildirSpill(MaildirSpill&& other) noexcept;
  MaildirSpill& operator=(MaildirSpill&& other) noexcept;
  MaildirSpill(const MaildirSpill&) = delete;
  MaildirSpill& operator=(const MaildirSpill&) = delete;
  ~MaildirSpill();
};

struct MaildirNames {
  std::vector<std::string> rests;  // 'n' or 'c' (new/ or cur/), then the name after the key
  std::unordered_map<std::string, uint16_t> rest_numbers;
  std::vector<MaildirName> records;  // sorted by position, then hash; empty when spilled
  // A message whose rest is not among the 65 535 texts the table can hold
  // (never seen in a real Maildir), by its key.
  std::unordered_map<std::string, std::string> odd;
  MaildirSpill spill;  // fd >= 0: the records are in its file instead
};

// How many records there are, in memory or in the file.
inline uint64_t maildir_name_count(const MaildirNames& names) {
  return names.spill.fd >= 0 ? names.spill.count : names.records.size();
}

// The hash and the position of a key the export gives; false for any other
// name.  A key is taken only in the one spelling it is written in
// (lower-case hex, no leading zeros).
bool parse_maildir_key(std::string_view key, uint64_t& hash, uint64_t& position);

// The names of new/ and cur/ of the Maildir dir, read once.  A key found in
// both is taken from cur/.  False (error set) when a directory cannot be
// read, or the temporary file (in dir/tmp, made when missing) cannot be
// made or written; a missing directory has no names.  More records than
// limits.records_in_memory go through the temporary file.
bool read_maildir_names(const std::string& dir, MaildirNames& names, std::string& error,
                        const MaildirNamesLimits& limits = {});

// Reads the records of one file's mails in order of position.  Each
// exported file starts a cursor of its own from the first record; several
// may read the same names at once.
struct MaildirNameCursor {
  const MaildirNames* names = nullptr;
  size_t next = 0;  // the first record not yet handed out
  // Records read from the file of spilled names: buffer[0] is record
  // buffer_first.
  std::vector<MaildirName> buffer;
  size_t buffer_first = 0;
};

// The records a cursor reads from the file at a time (64 KiB).
constexpr size_t kMaildirCursorRecords = 4096;

void start_name_cursor(const MaildirNames& names, MaildirNameCursor& cursor);

// The records whose position is in [first, last], appended to out.  Each
// call asks for positions after those of the call before; records before
// first are passed over.  False (error set) when they cannot be read.
bool names_between(MaildirNameCursor& cursor, uint64_t first, uint64_t last, std::vector<MaildirName>& out,
                   std::string& error);

// A message already in the Maildir: where it is and the flags of its name.
struct MaildirFile {
  std::string path;
  std::string flags;
  bool in_new = false;
};

// The file of the message of that key, found among records (sorted as
// names_between gives them, holding the key's position), if the Maildir has
// it.
bool find_maildir_file(const MaildirNames& names, std::span<const MaildirName> records, const std::string& dir,
                       const std::string& key, MaildirFile& f);

}  // namespace pmk
