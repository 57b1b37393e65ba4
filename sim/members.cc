// Members' passwords and the edits of world.txt that add, change and remove
// members.
//
// A password is stored as a yescrypt hash made by libcrypt's crypt_r, of the
// password folded as the host compares it (blanks around it removed, upper
// case), so that a member logs in with the same words as before.  A plain
// password written by hand (the demo world) is still accepted and can be
// replaced by its hash with upgrade_world_passwords.  Comparisons take the
// same time wherever the texts differ.
//
// The edits keep every other line of world.txt as it was, comments included,
// and write the file whole under the lock of world.txt.
#include <crypt.h>

#include <cstring>
#include <memory>
#include <semaphore>

#include "sim/hostsim.h"
#include "sim/text.h"

namespace hostsim {

namespace {

// A yescrypt hash takes 16 MiB of memory while it is made: at most two are
// made at once, so that many calls logging in together stay within 32 MiB.
std::counting_semaphore<2> hashing_slots(2);

struct HashingSlot {
  HashingSlot() { hashing_slots.acquire(); }
  ~HashingSlot() { hashing_slots.release(); }
};

bool same_in_constant_time(std::string_view a, std::string_view b) {
  size_t n = std::max(a.size(), b.size());
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (size_t i = 0; i < n; ++i) {
    unsigned x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
    unsigned y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
    diff |= x ^ y;
  }
  return diff == 0;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The words of a line split as world.txt's reader splits them: the first
// three words, and the position where the rest (a member's name) begins.
struct UserLine {
  bool is_user = false;
  std::string id, password;
  size_t password_at = 0;
};

UserLine user_line(const std::string& line) {
  UserLine u;
  size_t i = 0;
  auto word = [&]() {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    return line.substr(start, i - start);
  };
  if (word() != "user") return u;
  u.id = upper_ascii(word());
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  u.password_at = i;
  u.password = word();
  u.is_user = !u.id.empty() && !u.password.empty();
  return u;
}

bool valid_user_id(std::string_view id, std::string& error) {
  bool ok = !id.empty() && id.size() <= 8;
  for (char c : id) ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  if (!ok) error = "a User-ID is 1 to 8 letters and digits";
  return ok;
}

// Reads world.txt's lines, lets `edit` change them, writes them back whole;
// all under the lock of world.txt.
template <typename Edit>
bool edit_world_lines(const std::string& dir, std::string& error, Edit edit) {
  WorldLock lock;
  if (!lock_world_file(dir, "", lock, error)) return false;
  std::string text;
  std::string path = dir + "/world.txt";
  if (!read_file_whole(path, text, error)) return false;
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (!edit(lines, error)) return false;
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return write_file_whole(path, out, error);
}

}  // namespace

std::string password_key(std::string_view typed) { return fold_to_ascii_upper(trim_text(typed)); }

bool is_password_hash(std::string_view stored) { return !stored.empty() && stored[0] == '$'; }

bool password_acceptable(std::string_view password, std::string& error) {
  bool ok = password.size() >= 4 && password.size() <= 64;
  for (char c : password) ok = ok && c > ' ' && c < 127;
  if (!ok) error = "a password is 4 to 64 printable ASCII characters without blanks";
  return ok;
}

bool hash_password(std::string_view password, std::string& hash, std::string& error) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  auto data = std::make_unique<crypt_data>();
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) {
    error = std::string("crypt_gensalt: ") + std::strerror(errno);
    return false;
  }
  std::string key = password_key(password);
  HashingSlot slot;
  const char* out = crypt_r(key.c_str(), setting, data.get());
  if (!out || out[0] == '*') {
    error = "crypt_r failed";
    return false;
  }
  hash = out;
  return true;
}

bool password_matches(std::string_view typed, std::string_view stored) {
  std::string key = password_key(typed);
  if (is_password_hash(stored)) {
    auto data = std::make_unique<crypt_data>();
    std::string setting(stored);
    HashingSlot slot;
    const char* out = crypt_r(key.c_str(), setting.c_str(), data.get());
    // A text that is no hash crypt_r knows ("*0" back) is a plain password
    // that happens to begin with "$".
    if (out && out[0] != '*') return same_in_constant_time(out, stored);
  }
  return same_in_constant_time(key, fold_to_ascii_upper(stored));
}

double record_failure(FailureLog& log, const std::string& peer, double now) {
  std::lock_guard<std::mutex> hold(log.mutex);
  for (auto it = log.peers.begin(); it != log.peers.end();) {
    it = now - it->second.last > kFailureMemorySeconds ? log.peers.erase(it) : std::next(it);
  }
  if (log.peers.size() >= kFailureLogPeers && !log.peers.count(peer)) {
    auto oldest = log.peers.begin();
    for (auto it = log.peers.begin(); it != log.peers.end(); ++it)
      if (it->second.last < oldest->second.last) oldest = it;
    log.peers.erase(oldest);
  }
  FailureLog::Entry& e = log.peers[peer];
  ++e.count;
  e.last = now;
  if (e.count <= 3) return 0;
  int doublings = std::min(e.count - 3, 6);
  return std::min(60.0, static_cast<double>(1 << doublings));
}

bool create_empty_world(const std::string& dir, std::string& error) {
  World world = demo_world();
  world.users.clear();
  world.mailboxes.clear();
  return save_world(dir, world, error);
}

bool add_member(const std::string& dir, std::string_view user_id, std::string_view password, std::string_view name_utf8,
                std::string& error) {
  std::string id = upper_ascii(user_id), hash;
  if (!valid_user_id(id, error) || !password_acceptable(password, error)) return false;
  std::string name = trim_text(std::string(name_utf8));
  if (name.empty() || name.find_first_of("\r\n") != std::string::npos) {
    error = "a member needs a name on one line";
    return false;
  }
  if (!hash_password(password, hash, error)) return false;
  return edit_world_lines(dir, error, [&](std::vector<std::string>& lines, std::string& why) {
    size_t after = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
      UserLine u = user_line(lines[i]);
      if (!u.is_user) continue;
      if (u.id == id) {
        why = id + " is a member already";
        return false;
      }
      after = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), "user " + id + " " + hash + " " + name);
    return true;
  });
}

bool change_member_password(const std::string& dir, std::string_view user_id, std::string_view password,
                            std::string& error) {
  std::string id = upper_ascii(user_id), hash;
  if (!password_acceptable(password, error) || !hash_password(password, hash, error)) return false;
  return edit_world_lines(dir, error, [&](std::vector<std::string>& lines, std::string& why) {
    for (std::string& line : lines) {
      UserLine u = user_line(line);
      if (!u.is_user || u.id != id) continue;
      line.replace(u.password_at, u.password.size(), hash);
      return true;
    }
    why = id + " is not a member";
    return false;
  });
}

bool delete_member(const std::string& dir, std::string_view user_id, std::string& error) {
  std::string id = upper_ascii(user_id);
  return edit_world_lines(dir, error, [&](std::vector<std::string>& lines, std::string& why) {
    for (size_t i = 0; i < lines.size(); ++i) {
      UserLine u = user_line(lines[i]);
      if (u.is_user && u.id == id) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    }
    why = id + " is not a member";
    return false;
  });
}

bool upgrade_world_passwords(const std::string& dir, int& upgraded, std::string& error) {
  upgraded = 0;
  return edit_world_lines(dir, error, [&](std::vector<std::string>& lines, std::string& why) {
    for (std::string& line : lines) {
      UserLine u = user_line(line);
      if (!u.is_user || is_password_hash(u.password)) continue;
      std::string hash;
      if (!hash_password(u.password, hash, why)) return false;
      line.replace(u.password_at, u.password.size(), hash);
      ++upgraded;
    }
    return true;
  });
}

}  // namespace hostsim
