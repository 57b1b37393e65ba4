// The mail-file name question in each of its five uses: what RET takes after
// a pick from the register, and what a name of a missing file leads to.
#include "mail/mail_file_question.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "message_spy.h"

namespace pmk::test {
namespace {

struct Use {
  const char* what;
  MailFileQuestion (*question)();
};

MailFileQuestion copy_received() { return copy_target_question('R'); }
MailFileQuestion copy_send() { return copy_target_question('S'); }

const Use kUses[] = {
    {"the editor", editor_file_question},       {"sending", send_file_question},
    {"saving a download", save_file_question},  {"the received-mail browser", browse_file_question},
    {"copying a received mail", copy_received}, {"copying a send mail", copy_send},
};

struct QuestionRig {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  QuestionRig() {
    h.ctx.platform.front = &spy;
    write_file("MAILDIR.FIL", "\"PICKR.FIL\",\"R\",1,\"\",\"\",\"\"\r\n\"PICKS.FIL\",\"S\",1,\"\",\"\",\"\"\r\n");
    write_file("PICKR.FIL", "");
    write_file("PICKS.FIL", "");
  }
  // Asks; the chosen name, or "ESC".
  std::string ask(const MailFileQuestion& q) {
    std::string chosen;
    bool answered = false;
    EXPECT_TRUE(h.run([&] { answered = ask_mail_file_name(h.ctx, q, chosen); }));
    return answered ? chosen : "ESC";
  }
};

// The field shows the picked name after HELP; what was typed before the
// pick is gone from it, so RET takes what the field shows.
TEST(MailFileQuestion, RetTakesTheNamePickedAfterTyping) {
  for (const Use& use : kUses) {
    SCOPED_TRACE(use.what);
    QuestionRig r;
    const MailFileQuestion q = use.question();
    const std::string picked = q.register_kind == 'S' ? "PICKS.FIL" : "PICKR.FIL";
    const int field_row = q.row + 1;
    std::string field;  // as the last key (RET) is taken
    r.spy.on_key = [&](const std::string&) { field = r.h.row(field_row, 29, 49); };
    r.h.type("TYPED.FIL");
    r.h.keys({"HELP", "RET", "RET"});
    EXPECT_EQ(r.ask(q), picked);
    EXPECT_EQ(field, picked + std::string(21 - picked.size(), ' '));
    EXPECT_EQ(r.spy.shown, std::vector<int>{});
    EXPECT_FALSE(std::filesystem::exists("TYPED.FIL"));
    EXPECT_EQ(r.h.front.keys_left(), 0u);
  }
}

// A name of a file that does not exist: the uses that read the file report
// it and ask again (sending with the field emptied, the browser keeping
// it); the editor creates it; saving and copying take it for the append.
TEST(MailFileQuestion, ANameOfAMissingFile) {
  struct Case {
    const char* what;
    MailFileQuestion (*question)();
    std::vector<std::string_view> keys;  // after "NEW.FIL" RET
    std::string chosen;
    std::vector<int> messages;
    bool created;
  };
  const Case cases[] = {
      {"the editor", editor_file_question, {}, "NEW.FIL", {}, true},
      // RET on the emptied field takes the default, which exists.
      {"sending", send_file_question, {"RET", "RET"}, "SNDMAIL.FIL", {3}, false},
      {"saving a download", save_file_question, {}, "NEW.FIL", {}, false},
      // RET on the kept field asks for the same file again.
      {"the received-mail browser", browse_file_question, {"RET", "RET", "RET", "ESC"}, "ESC", {3, 3}, false},
      {"copying a received mail", copy_received, {}, "NEW.FIL", {}, false},
      {"copying a send mail", copy_send, {}, "NEW.FIL", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuestionRig r;
    write_file("SNDMAIL.FIL", "");
    r.h.type("NEW.FIL");
    r.h.keys({"RET"});
    for (std::string_view k : c.keys) r.h.keys({k});
    EXPECT_EQ(r.ask(c.question()), c.chosen);
    EXPECT_EQ(r.spy.shown, c.messages);
    EXPECT_EQ(std::filesystem::exists("NEW.FIL"), c.created);
    EXPECT_EQ(r.h.front.keys_left(), 0u);
  }
}

}  // namespace
}  // namespace pmk::test
