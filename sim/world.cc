// The host's world and its directory of UTF-8 text files.
//
//   world.txt            the access points and the members, one a line:
//                          access NUMBER connect [mnp|plain]
//                          access NUMBER busy
//                          user USER-ID PASSWORD NAME...
//                          list trimmed   (list lines without trailing blanks)
//   mail/<USER-ID>.txt   a member's mailbox: each mail is "Key: value" lines
//                        (Id, From, Name, Date YY/MM/DD hh:mm, Subject,
//                        Kind text|binary, Read yes|no), a blank line, the
//                        text, and a line holding a lone ".".  A text line
//                        that begins with "." is stored with one more ".".
//
// Lines starting with "#" outside a mail are comments.  In memory every text
// is Shift-JIS, as it goes on the line; the files are converted on the way.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "sim/hostsim.h"
#include "sim/text.h"

namespace hostsim {

namespace {

// Changes only the bytes "a" to "z", so the multi-byte characters of UTF-8 text pass through
// whole.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Appends to lines without clearing it. "a\n\nb\n" gives "a", "" and "b": a blank line is kept,
// since it separates the parts of a mail, but the final newline adds no empty line. A CR before
// the newline is dropped, so files with CR LF read the same.
void split_lines(const std::string& text, std::vector<std::string>& lines) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
}

bool read_lines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  std::string text;
  if (!read_file_whole(path, text, error)) return false;
  split_lines(text, lines);
  return true;
}

// Writes a file whole: into a temporary file first, then renamed over the
// old one, so that a failure never leaves half a mailbox behind.
bool write_file(const std::string& path, const std::string& text, std::string& error) {
  return write_file_whole(path, text, error);
}

// Makes one level only, so callers make the world's directory before "mail" inside it. A path that
// exists already counts as success and keeps the mode it has.
bool make_dir(const std::string& path, std::string& error) {
  // The world holds the members' mail and passwords: for its owner alone.
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  error = path + ": " + std::strerror(errno);
  return false;
}

// Splits on blanks and tabs into at most max_words words and leaves the remainder in rest, inner
// blanks kept and outer ones removed. With a limit of 3, "user AB12 PW Taro  Y" gives the words
// "user", "AB12" and "PW" and the rest "Taro  Y". With no more words than the limit, rest is
// empty.
std::vector<std::string> split_words(const std::string& line, size_t max_words, std::string& rest) {
  std::vector<std::string> words;
  size_t i = 0;
  rest.clear();
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    if (words.size() == max_words) {
      rest = line.substr(i);
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
      break;
    }
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The number in an identifier of "M" and seven digits: "M0000012" gives 12. Any other form gives
// 0, which callers that take the highest number plus one can use without a special case. Seven
// digits cannot overflow the int.
int mail_number(const std::string& id) {
  if (id.size() != 8 || id[0] != 'M') return 0;
  int n = 0;
  for (size_t i = 1; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return 0;
    n = n * 10 + (id[i] - '0');
  }
  return n;
}

// Reads mails one after the other, each in two stages: key lines up to a blank line, then text up
// to a lone ".". The index i runs through both stages and is also what fail reports, as i + 1, so
// it must stay on the line at fault until fail is called. Mails are appended to box as they are
// completed, so after a failure box still holds those before the faulty one.
bool parse_mailbox(const std::string& path, const std::vector<std::string>& lines, const World& world, Mailbox& box,
                   std::string& error) {
  size_t i = 0;
  auto fail = [&](const std::string& why) {
    error = path + ":" + std::to_string(i + 1) + ": " + why;
    return false;
  };
  while (i < lines.size()) {
    // Comments are recognised only here, between mails. Among the key lines a "#" line is treated
    // like any other and needs a colon, and in the text it is kept as part of the mail.
    if (lines[i].empty() || lines[i][0] == '#') {
      ++i;
      continue;
    }
    HostMail mail;
    bool have_name = false;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
      const std::string& line = lines[i];
      // Only the first colon separates, so "Date: 96/03/18 20:15" keeps the one in its time, and a
      // subject such as "Re: ..." stays whole.
      size_t colon = line.find(':');
      if (colon == std::string::npos) return fail("expected \"Key: value\"");
      std::string key = upper_ascii(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (key == "ID") {
        mail.id = upper_ascii(value);
      } else if (key == "FROM") {
        mail.from_id = upper_ascii(value);
      } else if (key == "NAME") {
        mail.from_name = to_cp932(value);
        // Remembers that the key was there, not that it had a value: an empty "Name:" stays empty
        // and is not replaced by the sender's name below.
        have_name = true;
      } else if (key == "DATE") {
        if (value.size() < 14 || value[2] != '/' || value[5] != '/' || value[8] != ' ' || value[11] != ':')
          return fail("Date must be YY/MM/DD hh:mm");
        // In "96/03/18 20:15" the date is the 8 characters from position 0 and the time the 5 from
        // position 9. Anything after the 14th character is ignored.
        mail.date = value.substr(0, 8);
        mail.time = value.substr(9, 5);
      } else if (key == "SUBJECT") {
        mail.title = to_cp932(value);
      } else if (key == "KIND") {
        mail.binary = upper_ascii(value) == "BINARY";
      } else if (key == "READ") {
        // A key that matches none of these is passed over without an error.
        mail.read = upper_ascii(value) == "YES";
      }
    }
    // The key loop ends either at a blank line or at the end of the file, and only the first may
    // go on to the text.
    if (i >= lines.size()) return fail("mail without text (a blank line and the text, ended by \".\")");
    ++i;  // the blank line
    bool ended = false;
    for (; i < lines.size(); ++i) {
      if (lines[i] == ".") {
        ended = true;
        ++i;
        break;
      }
      std::string text = lines[i];
      // Takes off the one "." that mailbox_text puts before a text line beginning with ".": a
      // stored ".." becomes a text line of ".", which could not be told from the end of the mail
      // otherwise.
      if (!text.empty() && text[0] == '.') text.erase(0, 1);
      mail.body.push_back(to_cp932(text));
    }
    if (!ended) return fail("mail text not ended by a line \".\"");
    // The lookup goes through world.users, so the members must be loaded before any mailbox is
    // parsed. A sender who is no member is shown by the User-ID.
    if (!have_name) {
      const HostUser* sender = find_user(world, mail.from_id);
      mail.from_name = sender ? sender->name : mail.from_id;
    }
    if (mail.date.empty()) {
      mail.date = "96/04/01";
      mail.time = "00:00";
    }
    box.mails.push_back(std::move(mail));
  }
  return true;
}

}  // namespace

// The counterpart of parse_mailbox: what it writes must stay readable there. Every key is written
// for each mail, even with an empty value, so an empty name comes back empty instead of being
// looked up. Comments that someone put into the file by hand are not in box and so are not written
// again.
std::string mailbox_text(const Mailbox& box) {
  std::ostringstream out;
  out << "# Mailbox of " << box.user_id
      << " (UTF-8).  Each mail: Key: value lines, a blank line, the text,\n"
         "# and a line holding a lone \".\"; a text line beginning with \".\" gets one more \".\".\n";
  for (const HostMail& m : box.mails) {
    out << "\nId: " << m.id << "\nFrom: " << m.from_id << "\nName: " << to_utf8(m.from_name) << "\nDate: " << m.date
        << " " << m.time << "\nSubject: " << to_utf8(m.title) << "\nKind: " << (m.binary ? "binary" : "text")
        << "\nRead: " << (m.read ? "yes" : "no") << "\n\n";
    for (const std::string& line : m.body) {
      std::string text = to_utf8(line);
      // A text line of "." would end the mail early when read back, so it goes out as "..".
      if (!text.empty() && text[0] == '.') out << '.';
      out << text << '\n';
    }
    out << ".\n";
  }
  return out.str();
}

namespace {

// Writes the entries in the form load_world reads. They come out grouped as access points, members
// and the list setting, whatever their order in the file was, and with this fixed heading in place
// of any other comments.
std::string world_text(const World& world) {
  std::ostringstream out;
  out << "# The host simulator's world (UTF-8).  One entry a line:\n"
         "#   access NUMBER connect [mnp|plain]   an access point that answers (mnp: error-correcting)\n"
         "#   access NUMBER busy                  an access point that is always busy\n"
         "#   user USER-ID PASSWORD NAME          a member; the name is the rest of the line\n"
         "#   list trimmed                        mail-list lines without their trailing blanks\n"
         "# Mailboxes are in mail/<USER-ID>.txt.\n";
  for (const AccessPoint& ap : world.access_points) {
    // A busy number is written without its error-correction setting, and load_world then sets that
    // to true.
    out << "access " << ap.number << " "
        << (ap.busy               ? "busy"
            : ap.error_correction ? "connect mnp"
                                  : "connect plain")
        << "\n";
  }
  for (const HostUser& u : world.users) out << "user " << u.id << " " << u.password << " " << to_utf8(u.name) << "\n";
  if (world.list_lines_trimmed) out << "list trimmed\n";
  return out.str();
}

// The literals are UTF-8, and demo_world converts the name, the subject and the text to Shift-JIS
// when it builds each mail.
struct DemoMail {
  const char* id;
  const char* from;
  const char* name;
  // Date and time in one text, "YY/MM/DD hh:mm", which demo_world cuts at fixed positions.
  const char* date;
  const char* subject;
  bool binary, read;
  // Every line, the last one included, must end with "\n", because the loop in demo_world that
  // splits the text depends on it.
  const char* text;
};

// The demo user's mailbox: kanji, half-width katakana, a line longer than 80
// bytes, blank lines, a quoted reply, a binary mail, read and unread mails,
// and more than nine so that the list scrolls.
const DemoMail kDemoMails[] = {
    {"M0000001", "PMK00002", "紅葉　花子", "96/03/18 20:15", "はじめまして", false, true,
     "デモ　太郎様\n"
     "\n"
     "はじめまして、紅葉花子です。\n"
     "パソコン通信を始めたと伺いましたので、さっそくメールを\n"
     "送ってみました。届きましたらお返事をください。\n"
     "\n"
     "紅葉　花子（PMK00002）\n"},
    {"M0000002", "NIF00001", "ＮＩＦＴＹ事務局", "96/03/19 09:00", "ご入会ありがとうございます", false, true,
     "このたびはＮＩＦＴＹ－Ｓｅｒｖｅにご入会いただき、\n"
     "まことにありがとうございます。\n"
     "\n"
     "電子メールは GO MAIL でご利用になれます。\n"
     "ご不明な点は会員サポートまでお問い合わせください。\n"},
    {"M0000003", "GHA01234", "山田　一郎", "96/03/20 22:41", "ﾊﾟｿｺﾝ通信の集まり", false, true,
     "ﾃﾞﾓさん、こんばんは。山田です。\n"
     "今度の土曜日に、ﾌｫｰﾗﾑの仲間でｵﾌﾗｲﾝﾐｰﾃｨﾝｸﾞをします。\n"
     "場所は新宿の喫茶店「ｺｰﾋｰﾊｳｽ」、午後２時からです。\n"
     "ご都合はいかがですか。\n"},
    {"M0000004", "PMK00002", "紅葉　花子", "96/03/22 07:30", "Re: 長い行のテスト", false, true,
     "＞はじめまして、紅葉花子です。\n"
     "＞届きましたらお返事をください。\n"
     "\n"
     "この行は、八十バイトを超える長い一行がどのように受け取られ、画面にどう表示されるかを確かめるための、たいへん長い"
     "行です。\n"
     "次の行は短い行です。\n"},
    {"M0000005", "KQB05671", "鈴木　みどり", "96/03/24 13:05", "写真を送ります（ＧＩＦ）", true, false,
     "(binary mail: SAKURA.GIF, 12288 bytes)\n"},
    {"M0000006", "GHA01234", "山田　一郎", "96/03/25 23:58", "空行のある手紙", false, true,
     "一行目です。\n"
     "\n"
     "\n"
     "空行を二つはさんだ四行目です。\n"
     "\n"
     "最後の行です。\n"},
    {"M0000007", "MAA00010", "パソコン通信同好会事務局", "96/03/27 10:00",
     "新年度の例会のお知らせと会費の納入についてのお願い", false, false,
     "会員各位\n"
     "\n"
     "新年度第一回の例会を、四月十三日（土）に開きます。\n"
     "会費は一年分三千円です。例会の受付でお納めください。\n"},
    {"M0000008", "PMK00002", "紅葉　花子", "96/03/28 19:12", "ﾓﾃﾞﾑの設定", false, false,
     "ﾓﾃﾞﾑの初期設定は ATZ だけで大丈夫でした。\n"
     "MNP が効くと CONNECT 2400/REL と表示されます。\n"
     "ｴﾗｰ訂正があると、雑音の多い電話回線でも文字化けしません。\n"},
    {"M0000009", "GHA01234", "山田　一郎", "96/03/29 21:20", "オフ会の写真", false, false,
     "先日のｵﾌﾗｲﾝﾐｰﾃｨﾝｸﾞの写真ができました。\n"
     "今度お会いしたときにお渡しします。\n"},
    {"M0000010", "NIF00001", "ＮＩＦＴＹ事務局", "96/03/30 09:00", "料金のご案内", false, false,
     "四月のご利用料金は、基本料金と接続時間に応じた料金の合計です。\n"
     "ＦＥＮＩＣＳ－ＲＯＡＤ２の料金は別にかかります。\n"},
    {"M0000011", "KQB05671", "鈴木　みどり", "96/03/31 15:45", "桜の便り", false, false,
     "上野の桜が満開です。\n"
     "\n"
     "　　さくら　さくら　やよいの空は\n"
     "　　見わたすかぎり\n"
     "\n"
     "お花見に行きませんか。\n"},
    {"M0000012", "PMK00002", "紅葉　花子", "96/04/01 08:05", "四月になりました", false, false,
     "新年度ですね。今年もよろしくお願いいたします。\n"
     "ｴｲﾌﾟﾘﾙﾌｰﾙの冗談メールではありません（笑）。\n"},
};

}  // namespace

// Reduces a number to its digits, so that different punctuation does not matter: "03-5471-0001"
// gives "0354710001".
std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

// Only the id asked for is upper-cased here. The stored ones must be in capitals already, which
// load_world sees to. The first match wins, and the pointer returned points into world.users, so
// it must not be kept across a change to that list.
const HostUser* find_user(const World& world, std::string_view id) {
  std::string wanted = upper_ascii(id);
  for (const HostUser& u : world.users)
    if (u.id == wanted) return &u;
  return nullptr;
}

// Finds the mailbox by exact comparison, case included, or appends an empty one, so it never fails
// but may change world. The reference is to the element inside world.mailboxes: do not go on using
// it after a later call that may append another.
Mailbox& mailbox_of(World& world, const std::string& user_id) {
  for (Mailbox& box : world.mailboxes)
    if (box.user_id == user_id) return box;
  world.mailboxes.push_back(Mailbox{user_id, {}, {}});
  return world.mailboxes.back();
}

// Builds the starting world in memory and writes nothing; open_world stores it.
World demo_world() {
  World world;
  world.access_points.push_back({"03-5471-0001", false, true});
  world.access_points.push_back({"03-5471-0002", true, true});
  world.users.push_back({"PMK00001", "SAKURA01", to_cp932("デモ　太郎")});
  world.users.push_back({"PMK00002", "MOMIJI02", to_cp932("紅葉　花子")});
  Mailbox& box = mailbox_of(world, "PMK00001");
  for (const DemoMail& d : kDemoMails) {
    HostMail m;
    m.id = d.id;
    m.from_id = d.from;
    m.from_name = to_cp932(d.name);
    m.date = std::string(d.date).substr(0, 8);
    m.time = std::string(d.date).substr(9, 5);
    m.title = to_cp932(d.subject);
    m.binary = d.binary;
    m.read = d.read;
    std::string text = d.text;
    // The find relies on the closing "\n" of each text: without it end would be npos, end + 1
    // would wrap to 0, and the loop would start over.
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      m.body.push_back(to_cp932(text.substr(start, end - start)));
      start = end + 1;
    }
    box.mails.push_back(std::move(m));
    // Keeps the next number above every identifier used: after "M0000012" it is at least 13.
    world.next_mail_number = std::max(world.next_mail_number, mail_number(d.id) + 1);
  }
  // Gives the second member an empty mailbox, so that save_world writes a file for that member
  // too. It comes after the loop, when box is no longer used.
  mailbox_of(world, "PMK00002");
  return world;
}

// Replaces the mails in box with those parsed from text that is already in memory. The path is
// only for error messages; no file is read. Mails without an identifier stay without one, since
// load_world does the numbering.
bool parse_mailbox_text(const std::string& path, const std::string& text, const World& world, Mailbox& box,
                        std::string& error) {
  std::vector<std::string> lines;
  split_lines(text, lines);
  box.mails.clear();
  return parse_mailbox(path, lines, world, box, error);
}

// Replaces world from the start, so after a failure it holds whatever was read up to then and not
// its former contents. The order matters: members first, because they decide which mailboxes are
// read and supply sender names, then all the mailboxes, and the numbering last.
bool load_world(const std::string& dir, World& world, std::string& error, bool with_mailboxes) {
  world = World{};
  std::vector<std::string> lines;
  std::string path = dir + "/world.txt";
  // The stamp is taken before the file is read, so a write that lands between the two steps is not
  // covered by it.
  world.stamp = stamp_of(path);
  if (!read_lines(path, lines, error)) return false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string rest;
    // Three words suit both long entries: the fourth part is "mnp" or "plain" for an access point,
    // and for a member the whole name with its blanks.
    std::vector<std::string> w = split_words(lines[i], 3, rest);
    if (w.empty() || w[0][0] == '#') continue;
    std::string where = path + ":" + std::to_string(i + 1) + ": ";
    std::string kind = w[0];
    if (kind == "access" && w.size() >= 3) {
      AccessPoint ap;
      ap.number = w[1];
      ap.busy = w[2] == "busy";
      // Only "plain" turns error correction off; a line that ends after "connect" has it on.
      ap.error_correction = rest != "plain";
      if (w[2] != "busy" && w[2] != "connect") {
        error = where + "an access point is \"connect\" or \"busy\"";
        return false;
      }
      world.access_points.push_back(ap);
    } else if (kind == "user" && w.size() == 3) {
      // The User-ID is put in capitals for find_user, while the password is kept as written. The
      // name may be missing and is then empty.
      world.users.push_back({upper_ascii(w[1]), w[2], to_cp932(rest)});
    } else if (kind == "list" && w.size() == 2 && (w[1] == "trimmed" || w[1] == "full")) {
      world.list_lines_trimmed = w[1] == "trimmed";
    } else {
      error = where + "expected \"access NUMBER connect|busy\", \"user ID PASSWORD NAME\" or \"list trimmed|full\"";
      return false;
    }
  }
  // Stopping here leaves world without mailboxes and with next_mail_number not raised to match the
  // mails on disk.
  if (!with_mailboxes) return true;
  for (const HostUser& u : world.users) {
    Mailbox& box = mailbox_of(world, u.id);
    std::vector<std::string> mail_lines;
    std::string mail_path = dir + "/mail/" + u.id + ".txt";
    std::string ignored;
    box.stamp = stamp_of(mail_path);
    if (!read_lines(mail_path, mail_lines, ignored)) continue;  // no file: an empty mailbox
    if (!parse_mailbox(mail_path, mail_lines, world, box, error)) return false;
  }
  // Mails without an identifier get one; numbering goes on after the highest.
  for (const Mailbox& box : world.mailboxes)
    for (const HostMail& m : box.mails)
      world.next_mail_number = std::max(world.next_mail_number, mail_number(m.id) + 1);
  // This needs a pass of its own: a number given out before all mailboxes had been searched could
  // belong to a mail in a later one.
  for (Mailbox& box : world.mailboxes) {
    for (HostMail& m : box.mails) {
      if (!m.id.empty()) continue;
      char id[16];
      // The remainder keeps the number to seven digits, the only length mail_number accepts:
      // 10000000 becomes "M0000000". The new identifier is in memory only until the mailbox is
      // saved.
      std::snprintf(id, sizeof id, "M%07d", world.next_mail_number++ % 10000000);
      m.id = id;
    }
  }
  return true;
}

// Writes the one mailbox and leaves world.txt alone. A user without a mailbox in world gets a file
// with just the heading, which reads back as no mails.
bool save_mailbox(const std::string& dir, const World& world, const std::string& user_id, std::string& error) {
  if (!make_dir(dir, error) || !make_dir(dir + "/mail", error)) return false;
  for (const Mailbox& box : world.mailboxes)
    if (box.user_id == user_id) return write_file(dir + "/mail/" + user_id + ".txt", mailbox_text(box), error);
  return write_file(dir + "/mail/" + user_id + ".txt", mailbox_text(Mailbox{user_id, {}, {}}), error);
}

// Stops at the first file that fails; those written before it stay written.
bool save_world(const std::string& dir, const World& world, std::string& error) {
  if (!make_dir(dir, error) || !make_dir(dir + "/mail", error)) return false;
  if (!write_file(dir + "/world.txt", world_text(world), error)) return false;
  for (const Mailbox& box : world.mailboxes)
    if (!save_mailbox(dir, world, box.user_id, error)) return false;
  return true;
}

// Loads the world in dir, or creates the demo world there first if world.txt is not found. The
// demo world comes with its mailboxes whatever with_mailboxes says.
bool open_world(const std::string& dir, World& world, std::string& error, bool with_mailboxes) {
  struct stat st {};
  if (stat((dir + "/world.txt").c_str(), &st) != 0) {
    world = demo_world();
    if (!save_world(dir, world, error)) return false;
    // The files exist only after the save, so their stamps are taken here and not in demo_world.
    world.stamp = stamp_of(dir + "/world.txt");
    for (Mailbox& box : world.mailboxes) box.stamp = stamp_of(dir + "/mail/" + box.user_id + ".txt");
    return true;
  }
  return load_world(dir, world, error, with_mailboxes);
}

}  // namespace hostsim
