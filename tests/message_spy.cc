#include "message_spy.h"

#include "shell/message_box.h"
#include "ui/platform/sjis.h"

namespace pmk::test {

int message_on_screen(const Screen& screen) {
  if (trim_blanks(text_row_bytes(screen, 7, 26, 51)) != SJ("    システムメッセージ")) return -1;
  std::string rows[3];
  for (int i = 0; i < 3; ++i) rows[i] = trim_blanks(text_row_bytes(screen, 9 + i, 22, 55));
  for (int n = 1; n <= 100; ++n) {
    const std::string& stored = message_text(n);
    if (stored.size() <= 4) continue;
    std::string text = stored.substr(4);
    bool same = true;
    for (int i = 0; i < 3 && same; ++i) {
      size_t at = static_cast<size_t>(i) * 34;
      std::string piece = at < text.size() ? trim_blanks(text.substr(at, 34)) : std::string();
      // Message 1 writes its error code over the second and third rows.
      if (n == 1 && i > 0) continue;
      // A message of two lines may carry the caller's detail on the third.
      if (i == 2 && text.size() <= 68) continue;
      same = piece == rows[i];
    }
    if (same) return n;
  }
  return 0;
}

bool MessageSpy::poll_key(std::string& key) {
  if (!inner_.poll_key(key)) return false;
  int n = message_on_screen(screen_);
  if (n >= 0) shown.push_back(n);
  if (on_key) on_key(key);
  return true;
}

}  // namespace pmk::test
