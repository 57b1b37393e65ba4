// Replying to a received mail: the reply's destination, subject and quoted
// body, the browser's viewer opening the editor on it and coming back at the
// answered mail, and the saved reply going to the original sender only.
#include "mail/reply.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "mail/mail_browser.h"
#include "mail/mail_file.h"
#include "mail/mail_loaders.h"
#include "mail/send_mail_editor.h"
#include "mail_browser_fixtures.h"
#include "message_spy.h"
#include "ui/platform/sjis.h"

namespace pmk::test {
namespace {

// The display lines of a received mail as the browser's viewer loads them.
struct Loaded {
  DisplayLines lines;
  int count = 0;
};
Loaded load(Harness& h, const std::string& mail) {
  write_file("R.FIL", mail);
  Loaded l;
  load_received_mail(h.ctx, "R.FIL", 1, l.lines, l.count);
  return l;
}

std::vector<std::string> body_of(const ReplyDraft& r) {
  std::vector<std::string> lines;
  for (int k = 1; k <= r.body_lines; ++k) lines.push_back(to_utf8(r.body[k]));
  return lines;
}

std::string trimmed(const std::string& sjis) { return to_utf8(trim_blanks(sjis)); }

TEST(Reply, DestinationSubjectAndAttribution) {
  struct Case {
    const char* what;
    std::string name, user_id, title;
    std::string destination, subject;  // UTF-8, trailing blanks removed
  };
  const std::string fw18 = [] {
    std::string s;
    for (int k = 0; k < 18; ++k) s += "あ";
    return s;
  }();
  const Case cases[] = {
      {"a short User-ID", "紅葉　花子", "AB12", "例会のお知らせ", "AB12", "Re: 例会のお知らせ"},
      {"a title already \"Re:\"", "X", "PMK00002", "Re: 例会", "PMK00002", "Re: 例会"},
      {"\"Ｒｅ：\" in full width", "X", "PMK00002", "Ｒｅ：例会", "PMK00002", "Ｒｅ：例会"},
      {"\"RE:\" in capitals", "X", "PMK00002", "RE: meeting", "PMK00002", "RE: meeting"},
      {"\"Re\" alone is no reply mark", "X", "PMK00002", "Report", "PMK00002", "Re: Report"},
      // 40 bytes: "A", 18 full-width characters, "B" and one more.  With
      // "Re: " the 18th character would straddle column 40: it goes whole.
      {"a 40-byte title cut on a character boundary", "X", "PMK00002", "A" + fw18 + "Bい", "PMK00002",
       "Re: A" + fw18.substr(0, 17 * 3)},
      {"an empty title", "X", "PMK00002", "", "PMK00002", "Re:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    Loaded l = load(h, received_mail(to_sjis(c.name), c.user_id, "96/03/18", to_sjis(c.title), {"text"}));
    ReplyDraft r = build_reply(l.lines, l.count);
    EXPECT_EQ(r.destination.size(), 45u);
    EXPECT_EQ(r.subject.size(), 40u);
    EXPECT_EQ(trimmed(r.destination), c.destination);
    EXPECT_EQ(trimmed(r.subject), c.subject);
  }
  Harness h;
  Loaded l = load(h, received_mail(SJ("紅葉　花子"), "PMK00002", "96/03/18", SJ("t"), {"one", "", "two"}));
  ReplyDraft r = build_reply(l.lines, l.count);
  EXPECT_EQ(body_of(r), (std::vector<std::string>{"紅葉　花子さん（PMK00002）の 96/03/18 10:00 のメール：", "> one",
                                                  "> ", "> two", ""}));
  EXPECT_EQ(r.body[6], kEndOfBodyMark);
}

TEST(Reply, TheQuote) {
  std::string fw40;  // 80 bytes of full-width characters
  for (int k = 0; k < 40; ++k) fw40 += k % 2 ? "日" : "本";
  Harness h;
  {
    SCOPED_TRACE("a line of 80 full-width bytes is broken at 72 with \"> \"");
    Loaded l = load(h, received_mail("X", "PMK00002", "96/03/18", "t", {to_sjis(fw40)}));
    std::vector<std::string> body = body_of(build_reply(l.lines, l.count));
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[1], "> " + fw40.substr(0, 35 * 3));
    EXPECT_EQ(body[2], "> " + fw40.substr(35 * 3));
  }
  {
    SCOPED_TRACE("control bytes show as blanks; a name that begins like a header line is moved off it");
    Loaded l = load(h, received_mail("TO:PMK00001", "PMK00002", "96/03/18", "t", {"a\tb"}));
    std::vector<std::string> body = body_of(build_reply(l.lines, l.count));
    EXPECT_EQ(body[0].substr(0, 12), " TO:PMK00001");
    EXPECT_EQ(body[1], "> a b");
  }
  {
    SCOPED_TRACE("a 300-line mail of long lines: the quote is cut and says so, 300 lines in all");
    std::vector<std::string> text;
    for (int k = 1; k <= 298; ++k) text.push_back(std::string(75, 'a' + k % 26));
    Loaded l = load(h, received_mail("X", "PMK00002", "96/03/18", "t", text));
    ASSERT_EQ(l.count, 300);
    ReplyDraft r = build_reply(l.lines, l.count);
    std::vector<std::string> body = body_of(r);
    ASSERT_EQ(body.size(), 300u);
    EXPECT_EQ(body[298], "> （以下、引用を省略しました。引用 297 行／全 596 行）");
    EXPECT_EQ(body[299], "");
    EXPECT_EQ(body[1], "> " + std::string(70, 'b'));
    EXPECT_EQ(body[2], "> " + std::string(5, 'b'));
    for (const std::string& line : body) EXPECT_LE(to_sjis(line).size(), kReplyLineWidth);
  }
  {
    SCOPED_TRACE("a 300-line mail of short lines fits whole");
    std::vector<std::string> text(298, "short");
    Loaded l = load(h, received_mail("X", "PMK00002", "96/03/18", "t", text));
    std::vector<std::string> body = body_of(build_reply(l.lines, l.count));
    ASSERT_EQ(body.size(), 300u);
    EXPECT_EQ(body[298], "> short");
  }
}

// The viewer's bar offers 返信(R); the editor opens on the reply after its
// file question, 保存(S) appends it to SNDMAIL.FIL, and the list comes back
// at the answered mail.
TEST(Reply, FromTheBrowserAndBack) {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  h.ctx.platform.front = &spy;
  h.ctx.mode_code = 3000;
  std::vector<std::string> older_lines = {SJ("> ＴＯ：PMK00001"), "old text"};
  write_file("RECMAIL.FIL",
             mail_file({received_mail(SJ("紅葉　花子"), "PMK00002", "93/08/01", SJ("会議の件"), older_lines),
                        received_mail("B", "XYZ00002", "93/08/02", "t", {"newer"})}));
  std::string bar, form, list_after;
  spy.on_key = [&](const std::string& key) {
    if (bar.empty() && h.row(3, 38, 47) == "メール行数") bar = h.row(4, 1, 22);
    if (form.empty() && h.row(8, 5, 8) == "題名")
      form = trim_blanks(h.row(6, 10, 54)) + "|" + trim_blanks(h.row(8, 10, 49));
    if (key == "\x1b" && h.row(5, 2, 11) == "発信者氏名") list_after = h.row(3, 2, 11) + "|" + h.row(7, 28, 35);
  };
  // The question, DW to the older mail, RET to view it, HOME and R for the
  // reply, RET at the editor's question (SNDMAIL.FIL), HOME and S to save;
  // ESC leaves the list.
  h.keys({"RET", "DW", "RET", "HOME"});
  h.type("R");
  h.keys({"RET", "HOME"});
  h.type("S");
  h.keys({"ESC"});
  ASSERT_TRUE(h.run([&] { browse_received_mail_file(h.ctx); }));
  EXPECT_EQ(bar, "  印刷(P)  返信(R)    ");
  EXPECT_EQ(form, "PMK00002|Re: 会議の件");
  EXPECT_EQ(list_after, "メール検索|93/08/01");  // the second row, where the bar was
  EXPECT_EQ(h.ctx.mode_code, 3200);
  EXPECT_EQ(h.front.keys_left(), 0u);

  // The saved reply: addressed by its header only, the quoted marker kept.
  std::string sent = read_file("SNDMAIL.FIL");
  EXPECT_NE(sent.find(SJ("ＴＯ：PMK00002\r\nＳＵＢ：Re: 会議の件")), std::string::npos);
  EXPECT_NE(sent.find(SJ("> > ＴＯ：PMK00001") + "\r\n> old text\r\n\r\n"), std::string::npos);
  DisplayLines body;
  std::string destination, subject;
  int count = 0;
  load_send_mail(h.ctx, "SNDMAIL.FIL", 1, body, destination, subject, count);
  EXPECT_EQ(trim_blanks(destination), "PMK00002");
  EXPECT_EQ(to_utf8(body[2]), "> > ＴＯ：PMK00001");
}

}  // namespace
}  // namespace pmk::test
