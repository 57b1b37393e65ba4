#include "online/modem.h"

#include "online/progress.h"
#include "online/serial_io.h"
#include "shell/files.h"
#include "shell/message_box.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

constexpr const char* kModemCommands = "MODEMSET.SGL";
constexpr int kOkTimeout = 5, kDialLineTimeout = 30, kHostNameTimeout = 10;

}  // namespace

void setup_modem(Context& ctx, int& result) {
  result = kStepOk;
  // A missing command list is reported by the error trap (message 3,
  // "file not found"), and the connection stops before anything is sent.
  ctx.current_file_name = kModemCommands;
  int file = 0;
  if (!open_file(ctx, kOpenRead, kModemCommands, file)) {
    result = kStepFailed;
    return;
  }
  std::string line;
  while (read_line(ctx, file, line)) {
    if (line.empty()) continue;
    int status = 0, wait_result = 0;
    send_text(ctx, line + "\r", status);
    std::string awaited = "OK";
    wait_for_text(ctx, awaited, kOkTimeout, wait_result);
    if (wait_result == kStepTimeout) {
      // A modem on line takes the commands for data: no "OK" comes.  When a
      // call dialled by hand is up, say so and how to end it, rather than
      // blame the command file.
      message_box(ctx, ctx.modem_online_by_hand ? 94 : 92);
      result = kStepFailed;
      break;
    }
  }
  close_file(ctx, file);
}

void dial_access_point(Context& ctx, int& result) {
  result = kStepOk;
  ctx.progress_stages[2] = 1;
  draw_progress(ctx);
  std::string command = ctx.connection.line_type == 1 ? "ATDP" : "ATDT";
  command += phone_digits(ctx.connection.telephone_number);
  command += '\r';
  int status = 0;
  send_text(ctx, command, status);
  for (;;) {
    std::string line;
    int wait_result = 0;
    wait_for_text(ctx, line, kDialLineTimeout, wait_result);
    if (wait_result == kStepTimeout) {
      message_box(ctx, 92);
      result = kStepFailed;
      return;
    }
    if (line.find("CONNECT") != std::string::npos) {
      ctx.line_state = line.find("REL") != std::string::npos ? 2400 : 2100;
      break;
    }
    if (line == "BUSY") {
      message_box(ctx, 93);
      result = kStepFailed;
      return;
    }
    // The echo of the dial command, empty lines, ring reports and every other
    // result word: read on.
  }
  ctx.progress_stages[2] = 2;
  ctx.progress_stages[3] = 1;
  draw_progress(ctx);
  send_text(ctx, " P\r", status);
  std::string awaited = "HOST NAME";
  int wait_result = 0;
  wait_for_text(ctx, awaited, kHostNameTimeout, wait_result);
  if (wait_result != kStepOk) {
    message_box(ctx, failed_wait_message(wait_result));
    result = kStepFailed;
  }
  ctx.progress_stages[3] = 2;
  draw_progress(ctx);
}

std::string phone_digits(std::string_view text) {
  std::string digits;
  for (size_t i = 0; i < text.size();) {
    size_t n = sjis_char_len(text, i);
    if (n == 1 && text[i] >= '0' && text[i] <= '9') digits.push_back(text[i]);
    i += n;
  }
  return digits;
}

}  // namespace pmk
