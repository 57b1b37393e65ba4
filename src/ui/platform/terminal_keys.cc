#include "ui/platform/terminal_keys.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

#include "ui/platform/clock.h"
#include "ui/platform/key_table.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

constexpr char kEsc = '\x1b';

struct Sequence {
  std::string_view bytes;
  ModernKey key;
};

// The unmodified forms.  Modified forms (xterm "ESC [ 1 ; 5 A", "ESC [ 15 ; 2 ~",
// rxvt "ESC [ 2 ^", old xterm "ESC O 2 P") are reduced to these first.
// clang-format off
constexpr Sequence kSequences[] = {
    // F1-F4: xterm and tmux (SS3), VT220/rxvt/putty (CSI n ~), linux console (CSI [ A-E)
    {"\x1bOP", ModernKey::F1}, {"\x1bOQ", ModernKey::F2}, {"\x1bOR", ModernKey::F3}, {"\x1bOS", ModernKey::F4},
    {"\x1b[P", ModernKey::F1}, {"\x1b[Q", ModernKey::F2}, {"\x1b[R", ModernKey::F3}, {"\x1b[S", ModernKey::F4},
    {"\x1b[11~", ModernKey::F1}, {"\x1b[12~", ModernKey::F2}, {"\x1b[13~", ModernKey::F3}, {"\x1b[14~", ModernKey::F4},
    {"\x1b[[A", ModernKey::F1}, {"\x1b[[B", ModernKey::F2}, {"\x1b[[C", ModernKey::F3}, {"\x1b[[D", ModernKey::F4},
    {"\x1b[[E", ModernKey::F5},
    {"\x1b[15~", ModernKey::F5}, {"\x1b[17~", ModernKey::F6}, {"\x1b[18~", ModernKey::F7}, {"\x1b[19~", ModernKey::F8},
    {"\x1b[20~", ModernKey::F9}, {"\x1b[21~", ModernKey::F10}, {"\x1b[24~", ModernKey::F12},
    // Cursor keys: normal (CSI) and application (SS3) mode
    {"\x1b[A", ModernKey::Up}, {"\x1b[B", ModernKey::Down}, {"\x1b[C", ModernKey::Right}, {"\x1b[D", ModernKey::Left},
    {"\x1bOA", ModernKey::Up}, {"\x1bOB", ModernKey::Down}, {"\x1bOC", ModernKey::Right}, {"\x1bOD", ModernKey::Left},
    // Home and End: xterm (CSI H/F, SS3 H/F), VT220 and tmux/screen (CSI 1~/4~), rxvt (CSI 7~/8~)
    {"\x1b[H", ModernKey::Home}, {"\x1bOH", ModernKey::Home}, {"\x1b[1~", ModernKey::Home}, {"\x1b[7~", ModernKey::Home},
    {"\x1b[F", ModernKey::End}, {"\x1bOF", ModernKey::End}, {"\x1b[4~", ModernKey::End}, {"\x1b[8~", ModernKey::End},
    {"\x1b[2~", ModernKey::Insert}, {"\x1b[3~", ModernKey::Delete},
    {"\x1b[5~", ModernKey::PageUp}, {"\x1b[6~", ModernKey::PageDown},
    // PgUp and PgDn with Shift (xterm and tmux, rxvt) or Alt: keys of their
    // own, looked up before a modifier is dropped.
    {"\x1b[5;2~", ModernKey::ShiftPageUp}, {"\x1b[6;2~", ModernKey::ShiftPageDown},
    {"\x1b[5$", ModernKey::ShiftPageUp}, {"\x1b[6$", ModernKey::ShiftPageDown},
    {"\x1b[5;3~", ModernKey::AltPageUp}, {"\x1b[6;3~", ModernKey::AltPageDown},
    // Keypad Enter in application mode
    {"\x1bOM", ModernKey::Enter},
    // Second bindings: Alt (Meta sends ESC) + 1..0 for f･1..f･10, Alt+H for HELP
    {"\x1b" "1", ModernKey::Alt1}, {"\x1b" "2", ModernKey::Alt2}, {"\x1b" "3", ModernKey::Alt3},
    {"\x1b" "4", ModernKey::Alt4}, {"\x1b" "5", ModernKey::Alt5}, {"\x1b" "6", ModernKey::Alt6},
    {"\x1b" "7", ModernKey::Alt7}, {"\x1b" "8", ModernKey::Alt8}, {"\x1b" "9", ModernKey::Alt9},
    {"\x1b" "0", ModernKey::Alt0}, {"\x1bh", ModernKey::AltH}, {"\x1bH", ModernKey::AltH},
};
// clang-format on

// The numeric keypad in application mode sends SS3 and a letter; these are
// the characters its keys stand for.
std::string_view keypad_character(char final_byte) {
  static constexpr std::string_view letters = "jklmnopqrstuvwxyX";
  static constexpr std::string_view chars = "*+,-./0123456789=";
  size_t i = letters.find(final_byte);
  return i == std::string_view::npos ? std::string_view{} : chars.substr(i, 1);
}

std::string lookup(std::string_view canonical) {
  for (const Sequence& s : kSequences)
    if (s.bytes == canonical) return platform_key(s.key);
  return {};
}

bool is_prefix_of_table_entry(std::string_view bytes) {
  for (const Sequence& s : kSequences)
    if (s.bytes.size() > bytes.size() && s.bytes.substr(0, bytes.size()) == bytes) return true;
  return false;
}

}  // namespace

KeyMatch match_escape_sequence(std::string_view b) {
  KeyMatch m;
  if (b.empty() || b[0] != kEsc) return m;
  if (b.size() == 1) {
    m.kind = KeyMatch::partial;
    return m;
  }
  const char intro = b[1];
  if (intro == '[') {
    // Linux console function keys: ESC [ [ letter.
    if (b.size() >= 3 && b[2] == '[') {
      if (b.size() == 3) {
        m.kind = KeyMatch::partial;
        return m;
      }
      m.kind = KeyMatch::complete;
      m.length = 4;
      m.key = lookup(b.substr(0, 4));
      return m;
    }
    // CSI: parameter bytes, intermediate bytes, one final byte.  rxvt ends
    // shifted keys with '$', which is an intermediate byte elsewhere.
    size_t i = 2;
    while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
    std::string_view params = b.substr(2, i - 2);
    if (i < b.size() && b[i] == '$' && !params.empty()) {
      m.kind = KeyMatch::complete;
      m.length = i + 1;
      m.key = lookup(b.substr(0, m.length));
      if (m.key.empty()) m.key = lookup(std::string("\x1b[") + std::string(params.substr(0, params.find(';'))) + "~");
      return m;
    }
    while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
    if (i >= b.size()) {
      m.kind = KeyMatch::partial;
      return m;
    }
    const char final_byte = b[i];
    if (final_byte < 0x40 || final_byte > 0x7E) {
      // Broken sequence: take what came before the stray byte as nothing.
      m.kind = KeyMatch::complete;
      m.length = i;
      return m;
    }
    m.kind = KeyMatch::complete;
    m.length = i + 1;
    std::string_view first = params.substr(0, params.find(';'));
    m.key = lookup(b.substr(0, m.length));
    if (!m.key.empty()) return m;
    if (final_byte == '~' || final_byte == '^' || final_byte == '@') {
      m.key = lookup(std::string("\x1b[") + std::string(first) + "~");
    } else if (params.empty() || first == "1") {
      // Letters with or without a modifier ("ESC [ 1 ; 5 A").
      m.key = lookup(std::string("\x1b[") + final_byte);
    }
    return m;
  }
  if (intro == 'O') {
    // SS3, with an optional modifier digit before the final byte.
    size_t i = 2;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') ++i;
    if (i >= b.size()) {
      m.kind = KeyMatch::partial;
      return m;
    }
    m.kind = KeyMatch::complete;
    m.length = i + 1;
    std::string_view pad = keypad_character(b[i]);
    m.key = !pad.empty() ? std::string(pad) : lookup(std::string("\x1bO") + b[i]);
    return m;
  }
  std::string two(b.substr(0, 2));
  std::string key = lookup(two);
  if (!key.empty()) {
    m.kind = KeyMatch::complete;
    m.length = 2;
    m.key = key;
    return m;
  }
  if (is_prefix_of_table_entry(b.substr(0, 2))) m.kind = KeyMatch::partial;
  return m;  // not_mine: the ESC key, then whatever follows
}

KeyDecoder::KeyDecoder(const std::string& charset) {
  std::string upper;
  for (char c : charset) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // A C or POSIX locale (plain ASCII) almost always means an environment
  // that was never configured, on a terminal that sends UTF-8.
  if (upper == "UTF-8" || upper == "UTF8" || upper == "ANSI_X3.4-1968" || upper == "ASCII" || upper.empty()) {
    text_ = Text::kUtf8;
  } else if (upper == "SHIFT_JIS" || upper == "SJIS" || upper == "CP932" || upper == "WINDOWS-31J" ||
             upper == "SHIFT-JIS") {
    text_ = Text::kSjis;
  } else {
    to_utf32_ = iconv_open("UTF-32LE", charset.c_str());
    text_ = to_utf32_ == reinterpret_cast<iconv_t>(-1) ? Text::kUtf8 : Text::kOther;
  }
}

KeyDecoder::~KeyDecoder() {
  if (to_utf32_ != reinterpret_cast<iconv_t>(-1)) iconv_close(to_utf32_);
}

void KeyDecoder::feed(std::string_view bytes, double now) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  last_feed_ = now;
}

KeyMatch KeyDecoder::match_text(std::string_view b) {
  KeyMatch m;
  const uint8_t b0 = static_cast<uint8_t>(b[0]);
  uint32_t cp = 0;
  size_t len = 1;
  if (b0 < 0x80) {
    cp = b0;
  } else if (text_ == Text::kSjis) {
    if (is_halfwidth_katakana(b0)) {
      cp = sjis_single_to_codepoint(b0);
    } else if (is_sjis_lead(b0)) {
      if (b.size() < 2) {
        m.kind = KeyMatch::partial;
        return m;
      }
      len = 2;
      if (sjis_pair_to_codepoint(b0, static_cast<uint8_t>(b[1])) != 0) {
        m.kind = KeyMatch::complete;
        m.length = 2;
        m.key = std::string(b.substr(0, 2));
        return m;
      }
    }
  } else if (text_ == Text::kUtf8) {
    int extra = b0 >= 0xF8 ? -1 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0) {
      m.kind = KeyMatch::complete;  // a stray byte: taken, no key
      m.length = 1;
      return m;
    }
    for (int k = 1; k <= extra; ++k) {
      if (static_cast<size_t>(k) >= b.size()) {
        m.kind = KeyMatch::partial;
        return m;
      }
      if ((static_cast<uint8_t>(b[k]) & 0xC0) != 0x80) {
        m.kind = KeyMatch::complete;
        m.length = static_cast<size_t>(k);
        return m;
      }
    }
    size_t i = 0;
    len = static_cast<size_t>(extra) + 1;
    cp = next_utf8(b.substr(0, len), i);
    if (cp == 0xFFFD) cp = 0;
  } else {
    // Another multibyte set (EUC-JP ...): let the C library say how long the
    // character is.
    for (len = 1; len <= std::min<size_t>(4, b.size()); ++len) {
      char in[4];
      std::memcpy(in, b.data(), len);
      char out[8];
      char* ip = in;
      char* op = out;
      size_t il = len, ol = sizeof out;
      iconv(to_utf32_, nullptr, nullptr, nullptr, nullptr);
      size_t r = iconv(to_utf32_, &ip, &il, &op, &ol);
      if (r != static_cast<size_t>(-1) && il == 0 && ol == 4) {
        std::memcpy(&cp, out, 4);
        break;
      }
      if (r == static_cast<size_t>(-1) && errno == EILSEQ) {
        len = 1;
        break;
      }
    }
    if (cp == 0 && len > std::min<size_t>(4, b.size())) {
      if (b.size() < 4) {
        m.kind = KeyMatch::partial;
        return m;
      }
      len = 1;
    }
  }
  m.kind = KeyMatch::complete;
  m.length = len;
  if (cp != 0) codepoint_to_sjis(cp, m.key);  // empty when CP932 lacks the character
  return m;
}

bool KeyDecoder::front_is_partial() const {
  if (pending_.empty()) return false;
  if (pending_[0] == kEsc) return match_escape_sequence(pending_).kind == KeyMatch::partial;
  if (static_cast<uint8_t>(pending_[0]) < 0x80) return false;
  return const_cast<KeyDecoder*>(this)->match_text(pending_).kind == KeyMatch::partial;
}

double KeyDecoder::due() const { return front_is_partial() ? last_feed_ + kEscapeTime : kForever; }

bool KeyDecoder::take(double now, std::string& key, bool at_end) {
  const bool timed_out = at_end || now >= last_feed_ + kEscapeTime;  // the moment due() names
  while (!pending_.empty()) {
    const uint8_t b0 = static_cast<uint8_t>(pending_[0]);
    if (b0 == 0x1b) {
      KeyMatch m = match_escape_sequence(pending_);
      if (m.kind == KeyMatch::partial && !timed_out) return false;
      if (m.kind == KeyMatch::complete) {
        pending_.erase(0, m.length);
        if (m.key.empty()) continue;
        key = m.key;
        return true;
      }
      pending_.erase(0, 1);
      key = "\x1b";
      return true;
    }
    if (b0 < 0x20 || b0 == 0x7F) {
      pending_.erase(0, 1);
      switch (b0) {
        case 0x00:
          // Ctrl+@ (Ctrl+Space, Ctrl+2): NUL alone, one byte, which no
          // special key (always two bytes) can be mistaken for.
          key = std::string(1, '\0');
          return true;
        case '\r':
          key = "\r";
          return true;
        case 0x7F:
        case 0x08:
          key = "\b";
          return true;
        default:
          key = std::string(1, static_cast<char>(b0));
          return true;
      }
    }
    KeyMatch m = match_text(pending_);
    if (m.kind == KeyMatch::partial) {
      if (!timed_out) return false;
      pending_.erase(0, 1);  // an unfinished character: dropped
      continue;
    }
    pending_.erase(0, std::max<size_t>(m.length, 1));
    if (m.key.empty()) continue;
    key = m.key;
    return true;
  }
  return false;
}

}  // namespace pmk
