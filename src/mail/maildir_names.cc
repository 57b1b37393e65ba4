// The names of a Maildir's messages that an export can meet again, read
// once and kept as sorted fixed records.
#include "mail/maildir_names.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pmk {

namespace {

constexpr size_t kMaxRests = 0xFFFF;

bool record_before(const MaildirName& a, const MaildirName& b) {
  uint64_t pa = name_position(a), pb = name_position(b);
  return pa != pb ? pa < pb : a.hash < b.hash;
}

// The message of that key is at sub ('n' or 'c') under key + rest.
void add_name(MaildirNames& names, std::string_view key, char sub, std::string_view rest) {
  uint64_t hash = 0, position = 0;
  if (!parse_maildir_key(key, hash, position)) return;
  std::string text = sub + std::string(rest);
  auto number = names.rest_numbers.find(text);
  if (number == names.rest_numbers.end()) {
    if (names.rests.size() >= kMaxRests) {
      names.odd[std::string(key)] = text;
      return;
    }
    number = names.rest_numbers.emplace(text, static_cast<uint16_t>(names.rests.size())).first;
    names.rests.push_back(text);
  }
  names.records.push_back({hash, position | uint64_t{number->second + 1u} << kMaildirPositionBits});
}

}  // namespace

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

bool read_maildir_names(const std::string& dir, MaildirNames& names, std::string& error) {
  names = MaildirNames{};
  for (const char* sub : {"new", "cur"}) {
    std::string path = dir + "/" + sub;
    DIR* d = ::opendir(path.c_str());
    if (!d) {
      if (errno == ENOENT) continue;
      error = path + ": " + std::strerror(errno);
      return false;
    }
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (!name.empty() && name[0] != '.') {
        size_t colon = std::min(name.find(':'), name.size());
        add_name(names, name.substr(0, colon), sub[0], name.substr(colon));
      }
      errno = 0;
    }
    int failed = errno;
    ::closedir(d);
    if (failed) {
      error = path + ": " + std::strerror(failed);
      return false;
    }
  }
  // Sorted, new/ before cur/ for the same key (stable), and of a key found
  // twice only the last kept: the one in cur/.
  std::stable_sort(names.records.begin(), names.records.end(), record_before);
  auto last = std::unique(names.records.rbegin(), names.records.rend(), [](const MaildirName& a, const MaildirName& b) {
    return a.hash == b.hash && name_position(a) == name_position(b);
  });
  names.records.erase(names.records.begin(), last.base());
  return true;
}

void start_name_cursor(const MaildirNames& names, MaildirNameCursor& cursor) {
  cursor.names = &names;
  cursor.next = 0;
}

bool names_between(MaildirNameCursor& cursor, uint64_t first, uint64_t last, std::vector<MaildirName>& out,
                   std::string&) {
  const std::vector<MaildirName>& records = cursor.names->records;
  while (cursor.next < records.size() && name_position(records[cursor.next]) < first) ++cursor.next;
  while (cursor.next < records.size() && name_position(records[cursor.next]) <= last)
    out.push_back(records[cursor.next++]);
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
