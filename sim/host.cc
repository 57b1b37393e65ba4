// The FENICS access point and the NIFTY-Serve host with its mail service.
//
// Once the modem has connected, every byte from the client arrives here.  The
// access point sleeps until it is woken with " P" CR, then asks "HOST NAME?"
// at its "*" prompt: "C NIF" connects to the host, "OFF" ends the call.  The
// host logs the user in (Connection-ID "SVC", User-ID, password), answers at
// its prompt "＞" and offers the mail area: LIST, DOWN PROT:NON <identifier>
// with its two questions, "2" to write a mail ended by "/POST", and BYE back
// to the access point.  Both echo what they are sent (the password excepted),
// as a remote line editor does, and take a line at CR.
//
// The texts the client waits for are fixed; everything around them is kept
// free of them, so that a text is never found early: no menu or message holds
// "＞", "開始", "削除", "本文", "受信数", "識別子" or "ありません" except where
// that word is the point.
#include <algorithm>
#include <cstdio>

#include "sim/internal.h"
#include "sim/text.h"

namespace hostsim {

namespace {

const std::string& crlf() {
  static const std::string s = "\r\n";
  return s;
}

const std::string& top_prompt() { return HS("\r\nＴＯＰ ＞"); }
const std::string& mail_prompt() { return HS("\r\nＭＡＩＬ ＞"); }
const std::string& prompt_mark() { return HS("＞"); }

const std::string& mail_menu() {
  return HS(
      "\r\n"
      "\r\n　＝＝＝＝＝＝　電子メール　＝＝＝＝＝＝"
      "\r\n"
      "\r\n　　１．受信メールの一覧　　　　　(LIST)"
      "\r\n　　２．メールを書いて送る"
      "\r\n　　３．ＴＯＰへ戻る　　　　　　　(TOP)"
      "\r\n"
      "\r\n　番号またはコマンドを入力してください。"
      "\r\n");
}

std::string host_name_prompt() { return "\r\nHOST NAME?\r\n*"; }

// Words of a command line, folded to half-width upper case.
std::vector<std::string> words_of(std::string_view line) {
  std::string folded = fold_to_ascii_upper(line);
  std::vector<std::string> words;
  std::string word;
  for (char c : folded) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

const std::string& prompt_for(const Session& s) { return s.host == HostState::top ? top_prompt() : mail_prompt(); }

void save_mailbox_of(Simulator& sim, const std::string& user_id) {
  if (sim.world_dir.empty()) return;
  std::string error;
  if (!save_mailbox(sim.world_dir, sim.world, user_id, error)) {
    sim.last_save_error = error;
    note_event(sim, "save failed: " + error);
  }
}

HostMail* find_mail(Simulator& sim, const std::string& id, size_t* index = nullptr) {
  Mailbox& box = mailbox_of(sim.world, sim.session.user_id);
  for (size_t i = 0; i < box.mails.size(); ++i) {
    if (box.mails[i].id == id) {
      if (index) *index = i;
      return &box.mails[i];
    }
  }
  return nullptr;
}

// ----------------------------------------------------------------- layouts

// One line of the mail list: read mark (1), number (2-3), sender (7-22),
// date MM/DD (23-27), kind (30), title (32-71), identifier (72-79).
std::string list_line(int number, const HostMail& mail) {
  char num[8];
  std::snprintf(num, sizeof num, "%2d", number % 100);
  std::string line = mail.read ? "*" : " ";
  line += num;
  line += "   ";
  line += fit_columns(mail.from_name, 16);
  line += fit_columns(mail.date.size() >= 8 ? mail.date.substr(3, 5) : mail.date, 5);
  line += "  ";
  line += mail.binary ? "B" : " ";
  line += " ";
  line += fit_columns(mail.title, 40);
  line += fit_columns(mail.id, 8);
  return line;
}

std::string list_heading() {
  std::string line = " NO   ";
  line += fit_columns(HS("発信者氏名"), 16);
  line += fit_columns(HS("日付"), 5);
  line += "  ";
  line += HS("種");
  line += fit_columns(HS("タイトル"), 40);
  line += fit_columns(HS("識別子"), 8);
  return line;
}

// The two header lines of a downloaded mail: the sender's name (5-20), the
// User-ID (23-30), the date YY/MM/DD (41-48) and the time (50-54); then the
// title at 11-50.
std::string header_lines(const HostMail& mail) {
  std::string line = HS("発：");
  line += fit_columns(mail.from_name, 16);
  line += HS("（");
  line += fit_columns(mail.from_id, 8);
  line += HS("）");
  line += HS("　日時：");
  line += fit_columns(mail.date, 8);
  line += " ";
  line += fit_columns(mail.time, 5);
  line += crlf();
  line += HS("　　件名：");
  line += trim_text(fit_columns(mail.title, 40));
  line += crlf();
  return line;
}

// ----------------------------------------------------------------- the host

void reply_prompt(Simulator& sim, Step step, const std::string& text) {
  send_reply(sim, step, text + prompt_for(sim.session), prompt_mark());
}

void log_in(Simulator& sim, const HostUser& user) {
  Session& s = sim.session;
  s.user_id = user.id;
  s.host = HostState::top;
  s.login_time = sim.time;
  note_event(sim, "login " + user.id);
  const Mailbox& box = mailbox_of(sim.world, user.id);
  int unread =
      static_cast<int>(std::count_if(box.mails.begin(), box.mails.end(), [](const HostMail& m) { return !m.read; }));
  DateTime t = sim.local_time();
  char clock[40];
  std::snprintf(clock, sizeof clock, "%02d/%02d/%02d %02d:%02d", t.year % 100, t.month, t.day, t.hour, t.minute);
  std::string text = HS("\r\n\r\n　＊＊　ＮＩＦＴＹ－Ｓｅｒｖｅへようこそ　＊＊\r\n\r\n　");
  text += user.name + HS("　さん、こんにちは。\r\n　ただいまの日時は ") + clock + HS(" です。\r\n");
  if (unread > 0) {
    text += HS("　未読のメールが ") + std::to_string(unread) + HS(" 通届いています。（GO MAIL）\r\n");
  } else {
    text += HS("　新しいメールは届いていません。\r\n");
  }
  reply_prompt(sim, Step::login, text);
}

void log_off(Simulator& sim) {
  Session& s = sim.session;
  int seconds = static_cast<int>(sim.time - s.login_time);
  char used[64];
  std::snprintf(used, sizeof used, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  note_event(sim, "logoff " + s.user_id);
  std::string text = HS("\r\n　ご利用ありがとうございました。\r\n　接続時間　") + used + crlf();
  text += "\r\nCLR CONF\r\n" + host_name_prompt();
  s = Session{};
  s.network = NetworkState::host_name;
  send_reply(sim, Step::bye, text, "HOST NAME?");
}

void list_mail(Simulator& sim) {
  Mailbox& box = mailbox_of(sim.world, sim.session.user_id);
  size_t shown = std::min<size_t>(box.mails.size(), 99);
  std::string text = crlf();
  if (shown == 0) {
    text += HS("　あなた宛のメールはありません。") + crlf();
  } else {
    text += HS("　あなた宛メールの受信数は ") + std::to_string(shown) + HS(" 通です。") + crlf() + crlf();
    text += list_heading() + crlf();
    for (size_t i = 0; i < shown; ++i) {
      std::string line = list_line(static_cast<int>(i + 1), box.mails[i]);
      if (sim.world.list_lines_trimmed) line.erase(line.find_last_not_of(' ') + 1);
      text += line + crlf();
    }
  }
  text += mail_menu();
  send_reply(sim, Step::list, text + mail_prompt(), HS("受信数"));
}

void ask_download(Simulator& sim) {
  send_reply(sim, Step::down, HS("\r\n　ダウンロードを開始しますか（１：はい　２：いいえ）"), HS("開始"));
}

void ask_keep_or_delete(Simulator& sim, Step step, std::string text, const std::string& awaited) {
  text += HS("\r\n　このメールを削除しますか（１：削除する　２：残す）");
  send_reply(sim, step, text, awaited);
}

void start_download(Simulator& sim, const std::vector<std::string>& words) {
  Session& s = sim.session;
  if (words.size() < 3 || words[1] != "PROT:NON") {
    reply_prompt(sim, Step::down, HS("\r\n　プロトコルの指定が違います。（例　DOWN PROT:NON ＩＤ）"));
    return;
  }
  HostMail* mail = find_mail(sim, words[2]);
  if (!mail) {
    reply_prompt(sim, Step::down, HS("\r\n　そのメールは見つかりません。"));
    return;
  }
  if (mail->binary) {
    reply_prompt(sim, Step::down, HS("\r\n　バイナリメールは PROT:NON では受け取れません。"));
    return;
  }
  s.mail_id = mail->id;
  s.host = HostState::down_confirm;
  ask_download(sim);
}

void send_download(Simulator& sim) {
  Session& s = sim.session;
  HostMail* mail = find_mail(sim, s.mail_id);
  if (!mail) {
    s.host = HostState::mail;
    reply_prompt(sim, Step::download, HS("\r\n　そのメールは見つかりません。"));
    return;
  }
  note_event(sim, "download " + mail->id);
  std::string text = crlf() + HS("－ダウンロード開始－") + crlf();
  text += header_lines(*mail);
  text += crlf();
  for (const std::string& line : mail->body) text += line + crlf();
  mail->read = true;
  save_mailbox_of(sim, s.user_id);
  if (sim.options.drop_in_download) {
    // The line fails halfway through the text.
    double end = send_reply(sim, Step::download, text.substr(0, text.size() / 2), HS("－ダウンロード開始－"));
    drop_carrier_at(sim, (end < kNever ? end : output_end(sim)) + 0.2);
    return;
  }
  send_reply(sim, Step::download, text, HS("－ダウンロード開始－"));
  s.host = HostState::keep_or_delete;
  ask_keep_or_delete(sim, Step::download_end, HS("－ダウンロード終了－") + crlf(), HS("－ダウンロード終了－"));
}

void keep_or_delete(Simulator& sim, const std::string& answer) {
  Session& s = sim.session;
  if (answer == "1") {
    size_t index = 0;
    if (find_mail(sim, s.mail_id, &index)) {
      Mailbox& box = mailbox_of(sim.world, s.user_id);
      box.mails.erase(box.mails.begin() + static_cast<std::ptrdiff_t>(index));
      save_mailbox_of(sim, s.user_id);
      note_event(sim, "delete " + s.mail_id);
    }
    s.host = HostState::mail;
    reply_prompt(sim, Step::keep_or_delete, HS("\r\n　メールを削除しました。"));
  } else if (answer == "2") {
    s.host = HostState::mail;
    reply_prompt(sim, Step::keep_or_delete, HS("\r\n　メールは残しておきます。"));
  } else {
    ask_keep_or_delete(sim, Step::keep_or_delete, "", HS("削除"));
  }
}

// The value after a marker at the start of a line, or false.
bool after_marker(const std::string& line, std::initializer_list<const std::string*> markers, std::string& value) {
  std::string text = trim_text(line);
  for (const std::string* marker : markers) {
    if (text.compare(0, marker->size(), *marker) == 0) {
      value = trim_text(text.substr(marker->size()));
      return true;
    }
  }
  return false;
}

void post_mail(Simulator& sim) {
  Session& s = sim.session;
  static const std::string to_ascii = "TO:", sub_ascii = "SUB:", to_lower = "to:", sub_lower = "sub:";
  std::string destination, subject;
  bool have_destination = false, have_subject = false;
  size_t body_start = 0;
  while (body_start < s.compose.size()) {
    const std::string& line = s.compose[body_start];
    std::string value;
    if (!have_destination && after_marker(line, {&to_ascii, &to_lower, &HS("ＴＯ："), &HS("宛先：")}, value)) {
      destination = value;
      have_destination = true;
    } else if (!have_subject && after_marker(line, {&sub_ascii, &sub_lower, &HS("ＳＵＢ："), &HS("題名：")}, value)) {
      subject = value;
      have_subject = true;
    } else {
      break;
    }
    ++body_start;
  }
  s.host = HostState::mail;
  // Destinations: User-IDs separated by blanks or commas, in either width.
  std::vector<std::string> ids;
  std::string folded = fold_to_ascii_upper(destination), id;
  for (char c : folded + " ") {
    if (c == ' ' || c == ',') {
      if (!id.empty()) ids.push_back(id);
      id.clear();
    } else {
      id.push_back(c);
    }
  }
  std::string refusal;
  if (ids.empty()) refusal = HS("　宛先がありません。");
  for (const std::string& each : ids)
    if (refusal.empty() && !find_user(sim.world, each))
      refusal = HS("　宛先の ") + each + HS(" は登録されていません。");
  if (refusal.empty() && subject.empty()) refusal = HS("　題名がありません。");
  if (!refusal.empty()) {
    // No prompt: the service refuses and waits for the next command.
    note_event(sim, "mail refused");
    send_reply(sim, Step::post, crlf() + refusal + crlf() + HS("　メールは送信されませんでした。") + crlf(), "");
    s.compose.clear();
    return;
  }
  const HostUser* from = find_user(sim.world, s.user_id);
  DateTime t = sim.local_time();
  char date[16], time[8];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", t.year % 100, t.month % 100, t.day % 100);
  std::snprintf(time, sizeof time, "%02d:%02d", t.hour % 100, t.minute % 100);
  for (const std::string& each : ids) {
    HostMail mail;
    char number[16];
    std::snprintf(number, sizeof number, "M%07d", sim.world.next_mail_number++ % 10000000);
    mail.id = number;
    mail.from_id = s.user_id;
    mail.from_name = from ? from->name : s.user_id;
    mail.date = date;
    mail.time = time;
    mail.title = subject;
    mail.body.assign(s.compose.begin() + static_cast<std::ptrdiff_t>(body_start), s.compose.end());
    const HostUser* to = find_user(sim.world, each);
    mailbox_of(sim.world, to->id).mails.push_back(std::move(mail));
    save_mailbox_of(sim, to->id);
    note_event(sim, "mail " + std::string(number) + " to " + to->id);
  }
  s.compose.clear();
  reply_prompt(sim, Step::post, HS("\r\n　メールを送信しました。"));
}

void host_command(Simulator& sim, const std::string& line) {
  Session& s = sim.session;
  std::vector<std::string> w = words_of(line);
  bool in_mail = s.host == HostState::mail;
  if (w.empty()) {
    reply_prompt(sim, Step::command, "");
  } else if (w.size() == 2 && w[0] == "GO" && w[1] == "MAIL") {
    s.host = HostState::mail;
    send_reply(sim, Step::go_mail, mail_menu() + mail_prompt(), prompt_mark());
  } else if (w.size() == 1 && (w[0] == "BYE" || w[0] == "OFF")) {
    log_off(sim);
  } else if (w.size() == 1 && (w[0] == "TOP" || (in_mail && w[0] == "3"))) {
    s.host = HostState::top;
    reply_prompt(sim, Step::command, "");
  } else if (in_mail && w.size() == 1 && (w[0] == "LIST" || w[0] == "1")) {
    list_mail(sim);
  } else if (in_mail && w[0] == "DOWN") {
    start_download(sim, w);
  } else if (in_mail && w.size() == 1 && w[0] == "2") {
    s.host = HostState::compose;
    s.compose.clear();
    send_reply(sim, Step::write_mail,
               HS("\r\n　宛先（ＴＯ：）、題名（ＳＵＢ：）、本文の順に入力してください。"
                  "\r\n　終わりは /POST だけの行です。\r\n"),
               HS("本文"));
  } else if (w.size() == 1 && (w[0] == "HELP" || w[0] == "?")) {
    reply_prompt(sim, Step::command,
                 HS("\r\n　GO MAIL：電子メール　　TOP：ＴＯＰへ　　BYE：終了"
                    "\r\n　メールでは LIST、DOWN PROT:NON ＩＤ、２（メールを書く）が使えます。"));
  } else {
    reply_prompt(sim, Step::command, HS("\r\n　コマンドが違います。"));
  }
}

void host_line(Simulator& sim, const std::string& line) {
  Session& s = sim.session;
  switch (s.host) {
    case HostState::connection_id:
      if (fold_to_ascii_upper(trim_text(line)) == "SVC") {
        s.host = HostState::user_id;
        send_reply(sim, Step::user_id, HS("\r\n\r\n　＊＊＊　ＮＩＦＴＹ－Ｓｅｒｖｅ　＊＊＊\r\n\r\nUser-ID  --->"),
                   "User-ID  --->");
      } else {
        send_reply(sim, Step::user_id, "\r\nConnection-ID Error\r\n\r\nConnection-ID  --->", "Connection-ID  --->");
      }
      break;
    case HostState::user_id: {
      s.user_id = fold_to_ascii_upper(trim_text(line));
      if (find_user(sim.world, s.user_id)) {
        s.host = HostState::password;
        send_reply(sim, Step::password, "\r\nPassword --->", "Password --->");
      } else {
        note_event(sim, "unknown User-ID");
        s.host = HostState::user_id_retry;
        send_reply(sim, Step::password, HS("\r\n User-ID Error　ＩＤが違います。\r\n"), "");
      }
      break;
    }
    case HostState::password: {
      const HostUser* user = find_user(sim.world, s.user_id);
      if (user && fold_to_ascii_upper(trim_text(line)) == fold_to_ascii_upper(user->password)) {
        log_in(sim, *user);
      } else {
        note_event(sim, "wrong password for " + s.user_id);
        s.host = HostState::password_retry;
        send_reply(sim, Step::login, HS("\r\n Password ERROR　パスワードが違います。\r\n"), "");
      }
      break;
    }
    case HostState::user_id_retry:
    case HostState::password_retry:
      // After an error the service waits for a line before it asks again.
      s.host = HostState::user_id;
      send_reply(sim, Step::none, "\r\nUser-ID  --->", "");
      break;
    case HostState::top:
    case HostState::mail:
      host_command(sim, line);
      break;
    case HostState::down_confirm: {
      std::string answer = fold_to_ascii_upper(trim_text(line));
      if (answer == "1") {
        send_download(sim);
      } else if (answer == "2") {
        s.host = HostState::mail;
        reply_prompt(sim, Step::download, HS("\r\n　ダウンロードを中止しました。"));
      } else {
        ask_download(sim);
      }
      break;
    }
    case HostState::keep_or_delete:
      keep_or_delete(sim, fold_to_ascii_upper(trim_text(line)));
      break;
    case HostState::compose:
      if (fold_to_ascii_upper(trim_text(line)) == "/POST") {
        post_mail(sim);
      } else if (s.compose.size() < 2000) {
        s.compose.push_back(line);
      }
      break;
  }
}

// ----------------------------------------------------------------- the access point

void access_point_line(Simulator& sim, const std::string& line) {
  Session& s = sim.session;
  std::vector<std::string> w = words_of(line);
  if (w.size() == 2 && w[0] == "C" && w[1] == "NIF") {
    note_event(sim, "host NIF");
    s.network = NetworkState::host;
    s.host = HostState::connection_id;
    send_reply(sim, Step::connection_id, "\r\nCOM\r\n\r\nConnection-ID  --->", "Connection-ID  --->");
  } else if (w.size() == 1 && w[0] == "OFF") {
    note_event(sim, "off");
    if (sim.options.silent_step == Step::off) return;
    send_reply(sim, Step::off, "\r\nCLR DTE\r\n", "");
    drop_carrier_at(sim, output_end(sim) + 0.2);
  } else if (w.empty()) {
    send_reply(sim, Step::none, "*", "");
  } else if (w[0] == "C") {
    send_reply(sim, Step::none, "\r\nCLR NP  (HOST NOT FOUND)\r\n" + host_name_prompt(), "");
  } else {
    send_reply(sim, Step::none, "\r\nERR\r\n" + host_name_prompt(), "");
  }
}

void echo(Simulator& sim, std::string_view bytes) { queue_output(sim, bytes, true); }

}  // namespace

double send_reply(Simulator& sim, Step step, std::string text, std::string_view awaited) {
  const Options& o = sim.options;
  if (step != Step::none && step == o.silent_step) {
    note_event(sim, std::string("no answer to ") + step_name(step));
    return kNever;
  }
  if (step != Step::none && step == o.split_step && !awaited.empty()) {
    size_t at = text.find(awaited);
    if (at != std::string::npos) text.insert(at + split_position(awaited), "\r\n");
  }
  double delay = o.reply_seconds + (step != Step::none && step == o.late_step ? o.late_seconds : 0.0);
  queue_output(sim, text, true, delay);
  return output_end(sim);
}

void network_connected(Simulator& sim) { sim.session = Session{}; }
void network_reset(Simulator& sim) { sim.session = Session{}; }

void network_receive(Simulator& sim, uint8_t b) {
  Session& s = sim.session;
  bool after_cr = s.last_was_cr;
  s.last_was_cr = b == '\r';
  if (s.network == NetworkState::asleep) {
    // Waiting to be woken; nothing is echoed.
    if (b == '\r') {
      std::vector<std::string> w = words_of(s.line);
      s.line.clear();
      if (w.size() == 1 && w[0] == "P") {
        s.network = NetworkState::host_name;
        note_event(sim, "access point awake");
        send_reply(sim, Step::host_name, "\r\n\r\nFENICS-ROAD2" + host_name_prompt(), "HOST NAME");
      }
    } else if (b >= 32 && s.line.size() < 80) {
      s.line.push_back(static_cast<char>(b));
    }
    return;
  }
  bool secret = s.network == NetworkState::host && s.host == HostState::password;
  if (b == '\r' || (b == '\n' && !after_cr)) {
    echo(sim, crlf());
    std::string line;
    line.swap(s.line);
    if (s.network == NetworkState::host_name) {
      access_point_line(sim, line);
    } else {
      host_line(sim, line);
    }
    return;
  }
  if (b == '\n' || b == 0) return;
  if (b == 8 || b == 127) {
    if (!s.line.empty()) {
      s.line.pop_back();
      if (!secret) echo(sim, "\b \b");
    }
    return;
  }
  if (b < 32 && b != '\t') return;
  if (s.line.size() < 1024) s.line.push_back(static_cast<char>(b));
  if (!secret) echo(sim, std::string(1, static_cast<char>(b)));
}

}  // namespace hostsim
