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

struct MaildirNames {
  std::vector<std::string> rests;  // 'n' or 'c' (new/ or cur/), then the name after the key
  std::unordered_map<std::string, uint16_t> rest_numbers;
  std::vector<MaildirName> records;  // sorted by position, then hash
  // A message whose rest is not among the 65 535 texts the table can hold
  // (never seen in a real Maildir), by its key.
  std::unordered_map<std::string, std::string> odd;
};

// The hash and the position of a key the export gives; false for any other
// name.  A key is taken only in the one spelling it is written in
// (lower-case hex, no leading zeros).
bool parse_maildir_key(std::string_view key, uint64_t& hash, uint64_t& position);

// The names of new/ and cur/ of the Maildir dir, read once.  A key found in
// both is taken from cur/.  False (error set) when a directory cannot be
// read; a missing one has no names.
bool read_maildir_names(const std::string& dir, MaildirNames& names, std::string& error);

// Reads the records of one file's mails in order of position.
struct MaildirNameCursor {
  const MaildirNames* names = nullptr;
  size_t next = 0;  // the first record not yet handed out
};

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
