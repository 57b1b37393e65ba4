// The terminal's keyboard: bytes from the terminal turned into keys in the
// platform's form (one byte; two Shift-JIS bytes for a full-width character;
// NUL and a code for a special key).
//
// Special keys arrive as escape sequences, which differ between terminals,
// tmux/screen and the console: the decoder knows the xterm, VT220, rxvt,
// linux-console and tmux/screen forms, in their CSI and SS3 variants, with
// and without modifiers.  A lone ESC is the start of every sequence; when no
// more bytes follow within kEscapeTime it is the ESC key.  Text typed in the
// terminal's character set is converted to CP932; characters CP932 lacks
// are dropped.  Control bytes are keys of their own, as typed: Enter sends
// CR, Ctrl+J LF, Ctrl+@ NUL (a one-byte key, never the start of a special
// key); Backspace as DEL or BS is BS.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace pmk {

// How long a partial sequence waits for its next byte before its bytes are
// taken as keys of their own.  Long enough for a sequence split by ssh or
// tmux, short enough that ESC acts at once.
constexpr double kEscapeTime = 0.040;

struct KeyMatch {
  enum Kind { complete, not_mine, partial } kind = not_mine;
  size_t length = 0;  // bytes taken when complete
  std::string key;    // the platform key; empty for a sequence that is no key of the program
};

// Matches an escape sequence at the start of `bytes` (which begins with ESC).
KeyMatch match_escape_sequence(std::string_view bytes);

class KeyDecoder {
 public:
  // charset: the terminal's character set as nl_langinfo(CODESET) names it.
  explicit KeyDecoder(const std::string& charset = "UTF-8");
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // Adds bytes read from the terminal at monotonic time `now`.
  void feed(std::string_view bytes, double now);
  // Takes the next key; false when there is none yet.  at_end: no more
  // bytes will come, so a partial sequence is decided now.
  bool take(double now, std::string& key, bool at_end = false);
  // When a waiting partial sequence must be decided (kForever when none).
  double due() const;
  bool empty() const { return pending_.empty(); }

 private:
  enum class Text { kUtf8, kSjis, kOther };
  // One typed character at the front: kind partial/not_mine(invalid)/complete.
  KeyMatch match_text(std::string_view bytes);
  bool front_is_partial() const;

  std::string pending_;
  double last_feed_ = 0;
  Text text_ = Text::kUtf8;
  iconv_t to_utf32_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace pmk
