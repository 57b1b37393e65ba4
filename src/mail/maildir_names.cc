// The names of a Maildir's messages that an export can meet again, read
// once and kept as sorted fixed records: in memory, or, past the limit, in
// runs sorted in memory, written to one unnamed temporary file and merged.
#include "mail/maildir_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace pmk {

namespace {

constexpr size_t kMaxRests = 0xFFFF;

bool record_before(const MaildirName& a, const MaildirName& b) {
  uint64_t pa = name_position(a), pb = name_position(b);
  return pa != pb ? pa < pb : a.hash < b.hash;
}

bool same_key(const MaildirName& a, const MaildirName& b) {
  return a.hash == b.hash && name_position(a) == name_position(b);
}

// Sorted, and of a key found twice only the one read last kept (the order
// of reading is kept by the stable sort): new/ is read before cur/, so a
// key in both counts from cur/.
void sort_records(std::vector<MaildirName>& records) {
  std::stable_sort(records.begin(), records.end(), record_before);
  auto last = std::unique(records.rbegin(), records.rend(), same_key);
  records.erase(records.begin(), last.base());
}

bool write_records(int fd, uint64_t offset, const MaildirName* from, size_t count, const std::string& where,
                   std::string& error) {
  const char* bytes = reinterpret_cast<const char*>(from);
  size_t left = count * sizeof(MaildirName);
  while (left > 0) {
    ssize_t n = ::pwrite(fd, bytes, left, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = where + ": " + std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    bytes += n;
    left -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool read_records(int fd, uint64_t offset, MaildirName* to, size_t count, const std::string& where,
                  std::string& error) {
  char* bytes = reinterpret_cast<char*>(to);
  size_t left = count * sizeof(MaildirName);
  while (left > 0) {
    ssize_t n = ::pread(fd, bytes, left, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = where + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) {
      error = where + ": the temporary file of the names ended early";
      return false;
    }
    bytes += n;
    left -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// The temporary file in dir/tmp: unnamed where the file system can make
// one, else made by mkstemp and unlinked at once.
bool open_spill(const std::string& dir, const MaildirNamesLimits& limits, MaildirSpill& spill, std::string& error) {
  std::string tmp = dir + "/tmp";
  if (::mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) {
    error = tmp + ": " + std::strerror(errno);
    return false;
  }
  spill.where = tmp;
  if (!limits.named_temporary) {
    spill.fd = ::open(tmp.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (spill.fd >= 0) return true;
  }
  std::string name = tmp + "/.posmikan-names-XXXXXX";
  spill.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (spill.fd < 0) {
    error = tmp + ": " + std::strerror(errno);
    return false;
  }
  if (::unlink(name.c_str()) != 0) {
    error = name + ": " + std::strerror(errno);
    ::close(spill.fd);
    spill.fd = -1;
    return false;
  }
  return true;
}

// The runs written so far, each a sorted span of records of the file.
struct Run {
  uint64_t first = 0, end = 0;  // in records
};

struct NameReading {
  const std::string& dir;
  const MaildirNamesLimits& limits;
  size_t limit = 1;
  MaildirNames& names;
  std::vector<Run> runs;
  uint64_t in_file = 0;  // records written to the file
};

// The records in memory sorted and written to the file as one more run.
bool spill_run(NameReading& r, std::string& error) {
  MaildirNames& names = r.names;
  if (names.spill.fd < 0 && !open_spill(r.dir, r.limits, names.spill, error)) return false;
  sort_records(names.records);
  if (!write_records(names.spill.fd, r.in_file * sizeof(MaildirName), names.records.data(), names.records.size(),
                     names.spill.where, error))
    return false;
  r.runs.push_back({r.in_file, r.in_file + names.records.size()});
  r.in_file += names.records.size();
  names.records.clear();
  return true;
}

// The message of that key is at sub ('n' or 'c') under key + rest.
bool add_name(NameReading& r, std::string_view key, char sub, std::string_view rest, std::string& error) {
  MaildirNames& names = r.names;
  uint64_t hash = 0, position = 0;
  if (!parse_maildir_key(key, hash, position)) return true;
  std::string text = sub + std::string(rest);
  auto number = names.rest_numbers.find(text);
  if (number == names.rest_numbers.end()) {
    if (names.rests.size() >= kMaxRests) {
      names.odd[std::string(key)] = text;
      return true;
    }
    number = names.rest_numbers.emplace(text, static_cast<uint16_t>(names.rests.size())).first;
    names.rests.push_back(text);
  }
  std::vector<MaildirName>& records = names.records;
  if (records.size() == r.limit && !spill_run(r, error)) return false;
  // Grown by doubling up to the limit, never past it.
  if (records.size() == records.capacity() && records.capacity() < r.limit)
    records.reserve(std::min(r.limit, std::max<size_t>(1024, records.capacity() * 2)));
  records.push_back({hash, position | uint64_t{number->second + 1u} << kMaildirPositionBits});
  return true;
}

// One run being merged: the records of its buffer not yet taken, and where
// the rest of it lies in the file.
struct RunReader {
  MaildirName* buffer = nullptr;
  size_t capacity = 0, at = 0, held = 0;
  uint64_t next = 0, end = 0;  // the run's records not yet in the buffer, in records
};

struct MergeHead {
  MaildirName record;
  uint32_t run = 0;
};

// The order of the merge's heap (the greatest first for std::push_heap):
// by key, then by run, so that of a key in several runs the one of the
// latest run, read last, comes out last.
bool merge_after(const MergeHead& a, const MergeHead& b) {
  if (record_before(a.record, b.record)) return false;
  if (record_before(b.record, a.record)) return true;
  return a.run > b.run;
}

bool refill(RunReader& run, const MaildirSpill& spill, std::string& error) {
  size_t count = static_cast<size_t>(std::min<uint64_t>(run.capacity, run.end - run.next));
  if (!read_records(spill.fd, run.next * sizeof(MaildirName), run.buffer, count, spill.where, error)) return false;
  run.next += count;
  run.at = 0;
  run.held = count;
  return true;
}

// The runs merged into one sorted sequence after them in the file, a key
// found in several runs taken from the latest; the runs' bytes are given
// back to the file system afterwards.  The buffers are the memory the
// records had.
bool merge_runs(NameReading& r, std::string& error) {
  MaildirSpill& spill = r.names.spill;
  size_t parts = r.runs.size() + 1;
  size_t each = std::max<size_t>(1, r.limit / parts);
  std::vector<MaildirName> space;
  space.swap(r.names.records);
  space.resize(std::max(space.capacity(), each * parts));
  std::vector<RunReader> readers(r.runs.size());
  std::vector<MergeHead> heap;
  heap.reserve(r.runs.size());
  for (size_t i = 0; i < r.runs.size(); ++i) {
    RunReader& run = readers[i];
    run.buffer = space.data() + i * each;
    run.capacity = each;
    run.next = r.runs[i].first;
    run.end = r.runs[i].end;
    if (!refill(run, spill, error)) return false;
    heap.push_back({run.buffer[run.at++], static_cast<uint32_t>(i)});
  }
  std::make_heap(heap.begin(), heap.end(), merge_after);
  MaildirName* out = space.data() + r.runs.size() * each;
  size_t held = 0;
  uint64_t offset = r.in_file * sizeof(MaildirName), count = 0;
  auto emit = [&](const MaildirName& record) {
    out[held++] = record;
    ++count;
    if (held < each) return true;
    bool written = write_records(spill.fd, offset, out, held, spill.where, error);
    offset += held * sizeof(MaildirName);
    held = 0;
    return written;
  };
  MaildirName pending{};
  bool have_pending = false;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), merge_after);
    MergeHead head = heap.back();
    heap.pop_back();
    RunReader& run = readers[head.run];
    if (run.at == run.held && run.next < run.end && !refill(run, spill, error)) return false;
    if (run.at < run.held) {
      heap.push_back({run.buffer[run.at++], head.run});
      std::push_heap(heap.begin(), heap.end(), merge_after);
    }
    if (have_pending && !same_key(pending, head.record) && !emit(pending)) return false;
    pending = head.record;
    have_pending = true;
  }
  if (have_pending && !emit(pending)) return false;
  if (held > 0 && !write_records(spill.fd, offset, out, held, spill.where, error)) return false;
  spill.offset = r.in_file * sizeof(MaildirName);
  spill.count = count;
  // The runs are read no more; where the file system can, their blocks go
  // back now rather than when the file is closed.
  (void)::fallocate(spill.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(spill.offset));
  return true;
}

}  // namespace

MaildirSpill::MaildirSpill(MaildirSpill&& other) noexcept
    : fd(std::exchange(other.fd, -1)),
      offset(std::exchange(other.offset, 0)),
      count(std::exchange(other.count, 0)),
      where(std::move(other.where)) {}

MaildirSpill& MaildirSpill::operator=(MaildirSpill&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(other.fd, -1);
    offset = std::exchange(other.offset, 0);
    count = std::exchange(other.count, 0);
    where = std::move(other.where);
  }
  return *this;
}

MaildirSpill::~MaildirSpill() {
  if (fd >= 0) ::close(fd);
}

bool parse_maildir_key(std::string_view key, uint64_t& hash, uint64_t& position) {
  constexpr std::string_view tail = ".posmikan";
  if (key.size() < 16 + 1 + 1 + tail.size() || key.substr(key.size() - tail.size()) != tail || key[16] != '.')
    return false;
  hash = 0;
  for (size_t k = 0; k < 16; ++k) {
    char c = key[k];
    uint64_t d = c >= '0' && c <= '9'   ? static_cast<uint64_t>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<uint64_t>(c - 'a' + 10)
                                        : 16;
    if (d == 16) return false;
    hash = hash << 4 | d;
  }
  std::string_view digits = key.substr(17, key.size() - 17 - tail.size());
  if (digits.empty() || digits.size() > 15 || digits[0] == '0') return false;
  position = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    position = position * 10 + static_cast<uint64_t>(c - '0');
  }
  return position <= kMaildirPositionMask;
}

bool read_maildir_names(const std::string& dir, MaildirNames& names, std::string& error,
                        const MaildirNamesLimits& limits) {
  names = MaildirNames{};
  NameReading r{dir, limits, std::max<size_t>(1, limits.records_in_memory), names, {}, 0};
  bool read = true;
  for (const char* sub : {"new", "cur"}) {
    std::string path = dir + "/" + sub;
    DIR* d = ::opendir(path.c_str());
    if (!d) {
      if (errno == ENOENT) continue;
      error = path + ": " + std::strerror(errno);
      read = false;
      break;
    }
    bool added = true;
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (!name.empty() && name[0] != '.') {
        size_t colon = std::min(name.find(':'), name.size());
        added = add_name(r, name.substr(0, colon), sub[0], name.substr(colon), error);
        if (!added) break;
      }
      errno = 0;
    }
    int failed = errno;
    ::closedir(d);
    if (!added) {
      read = false;
      break;
    }
    if (failed) {
      error = path + ": " + std::strerror(failed);
      read = false;
      break;
    }
  }
  if (read && r.runs.empty()) {
    sort_records(names.records);
    return true;
  }
  if (read && (names.records.empty() || spill_run(r, error)) && merge_runs(r, error)) return true;
  names = MaildirNames{};
  return false;
}

void start_name_cursor(const MaildirNames& names, MaildirNameCursor& cursor) {
  cursor.names = &names;
  cursor.next = 0;
  cursor.buffer.clear();
  cursor.buffer_first = 0;
}

bool names_between(MaildirNameCursor& cursor, uint64_t first, uint64_t last, std::vector<MaildirName>& out,
                   std::string& error) {
  const MaildirNames& names = *cursor.names;
  if (names.spill.fd < 0) {
    const std::vector<MaildirName>& records = names.records;
    while (cursor.next < records.size() && name_position(records[cursor.next]) < first) ++cursor.next;
    while (cursor.next < records.size() && name_position(records[cursor.next]) <= last)
      out.push_back(records[cursor.next++]);
    return true;
  }
  const MaildirSpill& spill = names.spill;
  while (cursor.next < spill.count) {
    if (cursor.next - cursor.buffer_first >= cursor.buffer.size()) {
      size_t count = static_cast<size_t>(std::min<uint64_t>(kMaildirCursorRecords, spill.count - cursor.next));
      cursor.buffer.resize(count);
      cursor.buffer_first = cursor.next;
      if (!read_records(spill.fd, spill.offset + cursor.next * sizeof(MaildirName), cursor.buffer.data(), count,
                        spill.where, error)) {
        cursor.buffer.clear();
        return false;
      }
    }
    const MaildirName& record = cursor.buffer[cursor.next - cursor.buffer_first];
    uint64_t position = name_position(record);
    if (position > last) break;
    if (position >= first) out.push_back(record);
    ++cursor.next;
  }
  return true;
}

bool find_maildir_file(const MaildirNames& names, std::span<const MaildirName> records, const std::string& dir,
                       const std::string& key, MaildirFile& f) {
  const std::string* rest = nullptr;
  auto odd = names.odd.find(key);
  if (odd != names.odd.end()) {
    rest = &odd->second;
  } else {
    uint64_t hash = 0, position = 0;
    if (!parse_maildir_key(key, hash, position)) return false;
    MaildirName wanted{hash, position};
    auto at = std::lower_bound(records.begin(), records.end(), wanted, record_before);
    if (at == records.end() || at->hash != hash || name_position(*at) != position) return false;
    rest = &names.rests[(at->position >> kMaildirPositionBits) - 1];
  }
  std::string_view after = std::string_view(*rest).substr(1);
  f.in_new = (*rest)[0] == 'n';
  f.path = dir + (f.in_new ? "/new/" : "/cur/") + key + std::string(after);
  f.flags = after.substr(0, 3) == ":2," ? std::string(after.substr(3)) : std::string();
  return true;
}

}  // namespace pmk
