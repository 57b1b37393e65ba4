/*
 * Polls for keys and blocks through the context's front end and clock, presenting the screen
 * before each wait so that it is current while blocked.
 */
#include "shell/events.h"

namespace pmk {

bool poll_key(Context& ctx, std::string& key) { return ctx.platform.front->poll_key(key); }

void wait_for_input(Context& ctx, double timeout) {
  ctx.platform.front->present(ctx.screen);
  WaitSource sources[2] = {ctx.platform.front->wait_source(), {}};
  size_t n = 1;
  // Without a line, n stays 1 and only the front end is watched.
  if (ctx.platform.line) sources[n++] = ctx.platform.line->wait_source();
  ctx.platform.clock->wait({sources, n}, timeout);
}

void wait_for_key(Context& ctx, double timeout) {
  ctx.platform.front->present(ctx.screen);
  WaitSource source = ctx.platform.front->wait_source();
  ctx.platform.clock->wait({&source, 1}, timeout);
}

std::string next_key(Context& ctx) {
  // A wait can end without a key, so only a successful poll ends the loop.
  std::string key;
  while (!poll_key(ctx, key)) wait_for_key(ctx);
  return key;
}

}  // namespace pmk
