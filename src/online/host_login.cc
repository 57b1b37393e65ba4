#include "online/host_login.h"

#include <string>

#include "online/progress.h"
#include "online/serial_io.h"
#include "shell/files.h"
#include "shell/message_box.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

constexpr const char* kHostCommands = "HOSTSET.SGL";

// Sends text and waits for `awaited`; the wait's result (0 when it came).
// Otherwise last_text holds the last text received.
int exchange(Context& ctx, const std::string& text, const std::string& awaited, int timeout, std::string& last_text) {
  int status = 0, result = 0;
  send_text(ctx, text, status);
  last_text = awaited;
  wait_for_text(ctx, last_text, timeout, result);
  return result;
}

// Lets `seconds` pass on the clock with nothing sent.
void pause_for(Context& ctx, double seconds) {
  Clock& clock = *ctx.platform.clock;
  const double until = clock.monotonic() + seconds;
  for (double now = clock.monotonic(); now < until; now = clock.monotonic()) clock.wait({}, until - now);
}

void set_login_stage(Context& ctx, int state) {
  ctx.progress_stages[4] = state;
  draw_progress(ctx);
}

}  // namespace

void hang_up_modem(Context& ctx, int& result) {
  result = kStepOk;
  std::string last;
  // The modem takes "+++" as its escape only with a guard time of silence
  // before and after it; anything sent within it makes "+++" plain data.
  pause_for(ctx, kEscapeGuardSeconds);
  const double escape_sent = ctx.platform.clock->monotonic();
  if (exchange(ctx, "+++", "OK", 10, last) != kStepOk) {
    message_box(ctx, 92);
    result = kStepFailed;
    return;
  }
  const double quiet_until = escape_sent + kEscapeGuardSeconds;
  if (ctx.platform.clock->monotonic() < quiet_until) pause_for(ctx, quiet_until - ctx.platform.clock->monotonic());
  // The carrier dropping under the wait for the "OK" is the hang-up done.
  int hung_up = exchange(ctx, "ATH0\r", "OK", 10, last);
  if (hung_up != kStepOk && hung_up != kStepLineEnded) {
    message_box(ctx, 92);
    result = kStepFailed;
  }
}

void login_to_host(Context& ctx, int& result) {
  result = kStepOk;
  ctx.logged_in_to_host = false;
  const std::string prompt = SJ("＞");
  std::string last;
  int wait = 0;
  // A line that dropped under the step before gets nothing sent and is
  // waited on no longer.
  auto step = [&](const std::string& text, const std::string& awaited, int timeout, std::string& last_text) {
    return ctx.line_state > 2000 ? exchange(ctx, text, awaited, timeout, last_text) : kStepLineEnded;
  };
  set_login_stage(ctx, 1);
  if ((wait = step("C NIF\r", "Connection-ID  --->", 10, last)) != kStepOk) {
    message_box(ctx, failed_wait_message(wait));
    result = kStepFailed;
    return;
  }
  set_login_stage(ctx, 3);
  if ((wait = step("SVC\r", "User-ID  --->", 10, last)) != kStepOk) {
    message_box(ctx, failed_wait_message(wait));
    result = kStepFailed;
    return;
  }

  int file = 0;
  bool failed = false;
  // The User-ID goes as held; the password without its trailing blanks.
  if ((wait = step(ctx.connection.user_id + "\r", "Password --->", 5, last)) != kStepOk) {
    message_box(ctx, last.find("User-ID Error") != std::string::npos ? 16 : failed_wait_message(wait));
    failed = true;
  } else if ((wait = step(trim_blanks(ctx.connection.password) + "\r", prompt, 20, last)) != kStepOk) {
    message_box(ctx, last.find("Password ERROR") != std::string::npos ? 17 : failed_wait_message(wait));
    failed = true;
  } else {
    // The host's prompt: from here on what arrives is the host's text.
    ctx.logged_in_to_host = true;
    set_login_stage(ctx, 4);
    // HOSTSET.SGL is optional: without it there are no commands to run.
    ctx.current_file_name = "NOP";
    ctx.last_error = 0;
    if (open_file(ctx, kOpenRead, kHostCommands, file)) {
      std::string line;
      while (read_line(ctx, file, line)) {
        if ((wait = step(line + "\r", prompt, 10, last)) != kStepOk) {
          message_box(ctx, failed_wait_message(wait));
          failed = true;
          break;
        }
      }
      close_file(ctx, file);
    }
  }
  if (!failed) return;
  ctx.logged_in_to_host = false;
  // A line that has dropped needs no hanging up.
  if (ctx.line_state > 2000) {
    int hang_up_result = 0;
    hang_up_modem(ctx, hang_up_result);
  }
  ctx.line_state = 2000;
  result = kStepFailed;
}

}  // namespace pmk
