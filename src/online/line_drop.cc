#include "online/line_drop.h"

#include <cstring>
#include <string>

namespace pmk {

namespace {

// The modem's result word when the carrier is gone, on a line of its own.
constexpr std::string_view kNoCarrier = "NO CARRIER";

void connection_dropped(Context& ctx) {
  if (ctx.line_state > 2000) ctx.line_state = 0;
}

}  // namespace

void check_line_drop(Context& ctx) {
  if (ctx.platform.line && ctx.platform.line->connection_ended()) connection_dropped(ctx);
}

void watch_received(Context& ctx, std::string_view bytes) {
  std::string& line = ctx.received_line;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\r' || c == '\n') {
      if (line == kNoCarrier) connection_dropped(ctx);
      line.clear();
      ++p;
    } else if (line.size() > kNoCarrier.size()) {
      // A line longer than the word can no longer be the report: what is
      // left of it up to its end needs no look.
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>((cr ? cr : end) - p)));
      p = lf ? lf : cr ? cr : end;
    } else {
      // One byte more than the word is kept, to say the line is longer.
      if (c >= 32) line.push_back(static_cast<char>(c));
      ++p;
    }
  }
  check_line_drop(ctx);
}

}  // namespace pmk
