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
#include <utility>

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

void clear_compose(Session& s) {
  s.compose.clear();
  s.compose_bytes = 0;
  s.compose_refused = false;
}

HostMail* find_mail(Mailbox& box, const std::string& id, size_t* index = nullptr) {
  for (size_t i = 0; i < box.mails.size(); ++i) {
    if (box.mails[i].id == id) {
      if (index) *index = i;
      return &box.mails[i];
    }
  }
  return nullptr;
}

HostMail* find_mail(Simulator& sim, const std::string& id) {
  return find_mail(current_mailbox(sim, sim.session.user_id), id);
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
  note_access(sim, user.id, "login");
  const Mailbox& box = current_mailbox(sim, user.id);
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
  note_access(sim, s.user_id, "logoff");
  std::string text = HS("\r\n　ご利用ありがとうございました。\r\n　接続時間　") + used + crlf();
  text += "\r\nCLR CONF\r\n" + host_name_prompt();
  s = Session{};
  s.network = NetworkState::host_name;
  send_reply(sim, Step::bye, text, "HOST NAME?");
}

void list_mail(Simulator& sim) {
  Mailbox& box = current_mailbox(sim, sim.session.user_id);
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
  note_access(sim, s.user_id, "read " + mail->id);
  std::string text = crlf() + HS("－ダウンロード開始－") + crlf();
  text += header_lines(*mail);
  text += crlf();
  for (const std::string& line : mail->body) text += line + crlf();
  if (!mail->read) {
    const std::string id = mail->id;
    change_mailbox(sim, s.user_id, [&](Mailbox& box) {
      if (HostMail* m = find_mail(box, id)) m->read = true;
    });
  }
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
    bool stored = change_mailbox(sim, s.user_id, [&](Mailbox& box) {
      size_t index = 0;
      if (find_mail(box, s.mail_id, &index)) box.mails.erase(box.mails.begin() + static_cast<std::ptrdiff_t>(index));
    });
    s.host = HostState::mail;
    if (!stored) {
      reply_prompt(sim, Step::keep_or_delete, HS("\r\n　メールを消せませんでした。"));
      return;
    }
    note_event(sim, "delete " + s.mail_id);
    note_access(sim, s.user_id, "deleted " + s.mail_id);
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
  refresh_members(sim);
  std::string refusal;
  if (s.compose_refused) {
    refusal =
        s.compose_bytes > sim.options.max_mail_bytes
            ? HS("　メールが大きすぎます（") + std::to_string(sim.options.max_mail_bytes / 1024) + HS("KB まで）。")
            : HS("　長すぎる行があります（一行 ") + std::to_string(sim.options.max_line_bytes) + HS(" バイトまで）。");
  }
  if (refusal.empty() && ids.empty()) refusal = HS("　宛先がありません。");
  for (const std::string& each : ids)
    if (refusal.empty() && !find_user(sim.world, each))
      refusal = HS("　宛先の ") + each + HS(" は登録されていません。");
  if (refusal.empty() && subject.empty()) refusal = HS("　題名がありません。");
  if (!refusal.empty()) {
    // No prompt: the service refuses and waits for the next command.
    note_event(sim, "mail refused");
    send_reply(sim, Step::post, crlf() + refusal + crlf() + HS("　メールは送信されませんでした。") + crlf(), "");
    clear_compose(s);
    return;
  }
  const HostUser* from = find_user(sim.world, s.user_id);
  DateTime t = sim.local_time();
  char date[16], time[8];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", t.year % 100, t.month % 100, t.day % 100);
  std::snprintf(time, sizeof time, "%02d:%02d", t.hour % 100, t.minute % 100);
  std::vector<std::string> undelivered;
  for (const std::string& each : ids) {
    HostMail mail;
    mail.id = new_mail_id(sim);
    mail.from_id = s.user_id;
    mail.from_name = from ? from->name : s.user_id;
    mail.date = date;
    mail.time = time;
    mail.title = subject;
    mail.body.assign(s.compose.begin() + static_cast<std::ptrdiff_t>(body_start), s.compose.end());
    const std::string to = find_user(sim.world, each)->id, id = mail.id;
    bool stored = !id.empty() && change_mailbox(sim, to, [&](Mailbox& box) { box.mails.push_back(std::move(mail)); });
    if (to != s.user_id) forget_mailbox(sim, to);
    if (!stored) {
      undelivered.push_back(to);
      continue;
    }
    note_event(sim, "mail " + id + " to " + to);
    note_access(sim, s.user_id, "sent " + id + " to " + to);
  }
  clear_compose(s);
  if (!undelivered.empty()) {
    // What was not stored is not reported as sent.
    std::string text = crlf();
    for (const std::string& to : undelivered)
      text += HS("　") + to + HS(" 宛のメールを保存できませんでした。") + crlf();
    send_reply(sim, Step::post, text + HS("　そのメールは送信されませんでした。") + crlf(), "");
    return;
  }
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
    clear_compose(s);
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

// A wrong password: the error line, after a wait that grows with the
// caller's failures; the call ends at the limit of failures in one call.
void wrong_password(Simulator& sim) {
  Session& s = sim.session;
  note_event(sim, "wrong password for " + s.user_id);
  note_access(sim, s.user_id, "failure");
  ++s.password_failures;
  double delay = sim.failures ? record_failure(*sim.failures, sim.peer, sim.time) : 0.0;
  s.hold_until = sim.time + delay;
  s.host = HostState::password_retry;
  double end = send_reply(sim, Step::login, HS("\r\n Password ERROR　パスワードが違います。\r\n"), "", delay);
  if (sim.options.max_password_failures > 0 && s.password_failures >= sim.options.max_password_failures) {
    note_event(sim, "too many wrong passwords");
    note_access(sim, s.user_id, "ended: too many wrong passwords");
    send_reply(sim, Step::none, "\r\nCLR DTE\r\n", "");
    drop_carrier_at(sim, (end < kNever ? std::max(end, output_end(sim)) : output_end(sim)) + 0.2);
    sim.end_call = true;
  }
}

void host_line(Simulator& sim, const std::string& line);

// A line longer than the limit, cut while it was typed: refused.
void refuse_long_line(Simulator& sim) {
  Session& s = sim.session;
  std::string limit = std::to_string(sim.options.max_line_bytes);
  note_event(sim, "line too long");
  if (s.host == HostState::compose) {
    s.compose_refused = true;
    s.compose.clear();
  } else if (s.host == HostState::top || s.host == HostState::mail) {
    reply_prompt(sim, Step::command, HS("\r\n　入力が長すぎます（") + limit + HS(" バイトまで）。"));
  } else {
    host_line(sim, "");  // read as an empty answer: a wrong ID or password, the question again
  }
}

void host_line(Simulator& sim, const std::string& line) {
  Session& s = sim.session;
  // Lines typed ahead while a wrong password's answer is held back are not read.
  if (sim.time < s.hold_until) return;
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
      refresh_members(sim);
      s.user_id = fold_to_ascii_upper(trim_text(line));
      if (find_user(sim.world, s.user_id)) {
        s.host = HostState::password;
        send_reply(sim, Step::password, "\r\nPassword --->", "Password --->");
      } else {
        note_event(sim, "unknown User-ID");
        note_access(sim, s.user_id.substr(0, 16), "failure unknown User-ID");
        s.host = HostState::user_id_retry;
        send_reply(sim, Step::password, HS("\r\n User-ID Error　ＩＤが違います。\r\n"), "");
      }
      break;
    }
    case HostState::password: {
      const HostUser* user = find_user(sim.world, s.user_id);
      if (user && password_matches(line, user->password)) {
        log_in(sim, *user);
      } else {
        wrong_password(sim);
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
      } else if (!s.compose_refused) {
        // Over the limit the text is no longer kept: the mail is refused at "/POST".
        s.compose_bytes += line.size() + 2;
        if (s.compose_bytes > sim.options.max_mail_bytes) {
          s.compose_refused = true;
          s.compose.clear();
        } else {
          s.compose.push_back(line);
        }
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

double send_reply(Simulator& sim, Step step, std::string text, std::string_view awaited, double extra_delay) {
  const Options& o = sim.options;
  if (step != Step::none && step == o.silent_step) {
    note_event(sim, std::string("no answer to ") + step_name(step));
    return kNever;
  }
  if (step != Step::none && step == o.split_step && !awaited.empty()) {
    size_t at = text.find(awaited);
    if (at != std::string::npos) text.insert(at + split_position(awaited), "\r\n");
  }
  double delay = o.reply_seconds + extra_delay + (step != Step::none && step == o.late_step ? o.late_seconds : 0.0);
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
    bool too_long = std::exchange(s.line_too_long, false);
    if (s.network == NetworkState::host_name) {
      access_point_line(sim, too_long ? std::string() : line);
    } else if (too_long) {
      if (sim.time >= s.hold_until) refuse_long_line(sim);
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
  if (s.line_too_long) return;
  if (s.line.size() >= sim.options.max_line_bytes) {
    // Cut here: what follows up to the line's end is neither kept nor echoed.
    s.line.clear();
    s.line_too_long = true;
    return;
  }
  s.line.push_back(static_cast<char>(b));
  if (!secret) echo(sim, std::string(1, static_cast<char>(b)));
}

}  // namespace hostsim
