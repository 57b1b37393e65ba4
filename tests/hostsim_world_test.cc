// The world's directory: creation, round trip, persistence of mail, errors;
// and the modem's command set.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hostsim_client.h"

namespace {

using hostsim_test::J;
using hostsim_test::SimClient;

// Meant as the first local of a test, so that it is destroyed after everything that uses the
// directory.
struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/hostsim_world_XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Takes the expected world first: the mailboxes of a are walked and looked up by user in b, so
// their order in b does not matter.
void expect_same(const hostsim::World& a, const hostsim::World& b) {
  // The sizes are asserted, not just expected, because the loops index b with positions taken from
  // a.
  ASSERT_EQ(a.users.size(), b.users.size());
  for (size_t i = 0; i < a.users.size(); ++i) {
    EXPECT_EQ(a.users[i].id, b.users[i].id);
    EXPECT_EQ(a.users[i].password, b.users[i].password);
    EXPECT_EQ(a.users[i].name, b.users[i].name);
  }
  ASSERT_EQ(a.access_points.size(), b.access_points.size());
  for (size_t i = 0; i < a.access_points.size(); ++i) {
    EXPECT_EQ(a.access_points[i].number, b.access_points[i].number);
    EXPECT_EQ(a.access_points[i].busy, b.access_points[i].busy);
    EXPECT_EQ(a.access_points[i].error_correction, b.access_points[i].error_correction);
  }
  for (const hostsim::Mailbox& box : a.mailboxes) {
    // mailbox_of hands out a mailbox that can be changed and so wants a World that is not const;
    // nothing is changed through it here.
    const hostsim::Mailbox& other = hostsim::mailbox_of(const_cast<hostsim::World&>(b), box.user_id);
    ASSERT_EQ(box.mails.size(), other.mails.size()) << box.user_id;
    for (size_t i = 0; i < box.mails.size(); ++i) {
      const hostsim::HostMail &m = box.mails[i], &n = other.mails[i];
      EXPECT_EQ(m.id, n.id);
      EXPECT_EQ(m.from_id, n.from_id);
      EXPECT_EQ(m.from_name, n.from_name);
      EXPECT_EQ(m.date, n.date);
      EXPECT_EQ(m.time, n.time);
      EXPECT_EQ(m.title, n.title);
      EXPECT_EQ(m.binary, n.binary);
      EXPECT_EQ(m.read, n.read);
      EXPECT_EQ(m.body, n.body);
    }
  }
  EXPECT_EQ(a.next_mail_number, b.next_mail_number);
}

TEST(HostsimWorld, DemoWorldIsCreatedAndReadsBackTheSame) {
  TempDir t;
  std::string dir = t.path + "/hostsim";
  hostsim::World created, loaded;
  std::string error;
  ASSERT_TRUE(hostsim::open_world(dir, created, error)) << error;
  EXPECT_TRUE(std::filesystem::exists(dir + "/world.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/mail/PMK00001.txt"));
  // The first open creates the directory, the second has to read it. Comparing the result with
  // demo_world() shows that the files alone carry the whole world.
  ASSERT_TRUE(hostsim::open_world(dir, loaded, error)) << error;
  expect_same(hostsim::demo_world(), loaded);

  // The id is stored in capitals, so this also checks that the lookup ignores case.
  const hostsim::HostUser* demo = hostsim::find_user(loaded, "pmk00001");
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ(demo->password, "SAKURA01");
  EXPECT_EQ(demo->name, J("デモ　太郎"));
  EXPECT_EQ(hostsim::mailbox_of(loaded, "PMK00001").mails.size(), 12u);
  ASSERT_NE(hostsim::find_user(loaded, "PMK00002"), nullptr);
}

TEST(HostsimWorld, AwkwardTextsSurviveARoundTrip) {
  TempDir t;
  hostsim::World w = hostsim::demo_world();
  hostsim::HostMail m;
  m.id = "M0000099";
  m.from_id = "PMK00002";
  m.from_name = J("紅葉　花子");
  m.date = "96/04/03";
  m.time = "12:00";
  m.title = J("Subject: ｶﾅ");
  // Each line could be mistaken for part of the file's own layout: a lone dot ends a mail, an
  // empty line ends the headers, and "Id:" begins a header. The title plays the same trick with
  // "Subject:".
  m.body = {".", "..two dots", "", "Id: not a header", J("ﾃｽﾄ　全角")};
  hostsim::mailbox_of(w, "PMK00002").mails.push_back(m);
  // Goes one past M0000099, as the next number has to survive the round trip too.
  w.next_mail_number = 100;
  std::string error;
  ASSERT_TRUE(hostsim::save_world(t.path, w, error)) << error;
  hostsim::World back;
  ASSERT_TRUE(hostsim::load_world(t.path, back, error)) << error;
  expect_same(w, back);
}

TEST(HostsimWorld, BadFilesAreReportedWithTheirLine) {
  TempDir t;
  std::filesystem::create_directories(t.path + "/mail");
  std::ofstream(t.path + "/world.txt") << "# comment\nuser PMK00001 PW Name\nphone 123\n";
  hostsim::World w;
  std::string error;
  EXPECT_FALSE(hostsim::load_world(t.path, w, error));
  EXPECT_NE(error.find("world.txt:3"), std::string::npos) << error;

  // A valid world file this time, so that loading gets as far as the mailbox.
  std::ofstream(t.path + "/world.txt") << "user PMK00001 PW Name\n";
  std::ofstream(t.path + "/mail/PMK00001.txt") << "Id: M0000001\nDate: yesterday\n\ntext\n.\n";
  EXPECT_FALSE(hostsim::load_world(t.path, w, error));
  EXPECT_NE(error.find("PMK00001.txt:2"), std::string::npos) << error;

  // The lone dot that closes a mail is absent, and a mail cut short must be refused rather than
  // loaded.
  std::ofstream(t.path + "/mail/PMK00001.txt") << "Id: M0000001\n\ntext without an end\n";
  EXPECT_FALSE(hostsim::load_world(t.path, w, error));
}

TEST(HostsimWorld, MailSentAndMarksAreSavedInTheDirectory) {
  TempDir t;
  {
    // The block ends the client before the directory is loaded, so the checks see only what was
    // saved.
    SimClient c;
    std::string error;
    ASSERT_TRUE(hostsim::sim_open(c.sim, t.path, {}, error)) << error;
    ASSERT_TRUE(hostsim_test::dial_and_log_in(c));
    c.send_line("GO MAIL");
    ASSERT_TRUE(c.await(J("＞"), 10));
    c.send_line("2");
    ASSERT_TRUE(c.await(J("本文"), 15));
    // The keywords and the first id are in full-width letters and the two ids are parted by a
    // full-width blank. The host has to treat them like their ASCII forms.
    for (const char* l : {"ＴＯ：ＰＭＫ００００２　PMK00001", "ＳＵＢ：二人へ", "こんにちは"}) c.send_line(J(l));
    c.send_line("/POST");
    ASSERT_TRUE(c.await(J("＞"), 15));
    c.send_line("DOWN PROT:NON M0000012");
    ASSERT_TRUE(c.await(J("開始"), 15));
    c.send_line("1");
    ASSERT_TRUE(c.await(J("削除"), 15));
    c.send_line("1");
    ASSERT_TRUE(c.await(J("＞"), 15));
  }
  hostsim::World w;
  std::string error;
  ASSERT_TRUE(hostsim::load_world(t.path, w, error)) << error;
  const hostsim::Mailbox& other = hostsim::mailbox_of(w, "PMK00002");
  ASSERT_EQ(other.mails.size(), 1u);
  EXPECT_EQ(other.mails[0].title, J("二人へ"));
  EXPECT_EQ(other.mails[0].body, std::vector<std::string>{J("こんにちは")});
  const hostsim::Mailbox& own = hostsim::mailbox_of(w, "PMK00001");
  // 12 demo mails, one more from this call and one less by the deletion.
  ASSERT_EQ(own.mails.size(), 12u) << "one arrived, M0000012 was deleted";
  EXPECT_EQ(own.mails.back().title, J("二人へ"));
  // Each recipient's copy has an identifier of its own.
  EXPECT_NE(own.mails.back().id, other.mails[0].id);
  // The demo mails use the numbers up to 12, so sending must have moved the counter beyond 13.
  EXPECT_GT(w.next_mail_number, 13);
}

// ------------------------------------------------------------- the modem

TEST(HostsimModem, CommandsAndTheirAnswers) {
  // By default an answer is the echo with its CR, then the result between CR LF pairs: "AT\r" and
  // "\r\nOK\r\n". E0 removes the echo, V0 shortens the result to a digit and CR, and Q1 leaves
  // only the echo. Registers run from S0 to S255 with values up to 255, shown in three digits.
  struct Case {
    std::vector<std::string> before;  // sent first, their answers skipped
    std::string command;
    std::string answer;  // everything received after the command
  } cases[] = {
      {{}, "AT", "AT\r\r\nOK\r\n"},
      {{}, "atz", "atz\r\r\nOK\r\n"},
      {{}, "AT&F", "AT&F\r\r\nOK\r\n"},
      {{}, "ATE1V1Q0X4&C1&D2\\N3%C0\\Q3L1M1", "ATE1V1Q0X4&C1&D2\\N3%C0\\Q3L1M1\r\r\nOK\r\n"},
      {{}, "ATFOO", "ATFOO\r\r\nERROR\r\n"},
      {{}, "ATE2", "ATE2\r\r\nERROR\r\n"},
      {{}, "ATS256=1", "ATS256=1\r\r\nERROR\r\n"},
      {{}, "ATS7=256", "ATS7=256\r\r\nERROR\r\n"},
      {{"ATS95=44"}, "ATS95?", "ATS95?\r\r\n044\r\n\r\nOK\r\n"},
      {{"ATS255=255"}, "ATS255?", "ATS255?\r\r\n255\r\n\r\nOK\r\n"},
      {{}, "ATW2&W0&Y0C1F1N1Y0", "ATW2&W0&Y0C1F1N1Y0\r\r\nOK\r\n"},
      {{}, "ATW3", "ATW3\r\r\nERROR\r\n"},
      {{}, "AT&Z=0354710001", "AT&Z=0354710001\r\r\nOK\r\n"},
      {{"ATS7=30"},
       "AT&V",
       "AT&V\r\r\nACTIVE PROFILE:\r\nE1 Q0 V1 X4 \\N3\r\n"
       "S00:000 S01:000 S02:043 S03:013 S04:010 S05:008 S06:002 S07:030\r\n"
       "S08:002 S09:006 S10:014 S11:095 S12:050 S13:000 S14:000 S15:000\r\n"
       "S16:000 S17:000 S18:000 S19:000 S20:000 S21:000 S22:000 S23:000\r\n"
       "S24:000 S25:000 S26:000 S27:000\r\n\r\nOK\r\n"},
      {{}, "ATS7?", "ATS7?\r\r\n050\r\n\r\nOK\r\n"},
      {{"ATS7=30"}, "ATS7?", "ATS7?\r\r\n030\r\n\r\nOK\r\n"},
      {{"ATS7=30"}, "ATZ", "ATZ\r\r\nOK\r\n"},
      {{"ATE0"}, "AT", "\r\nOK\r\n"},
      {{"ATV0"}, "AT", "AT\r0\r"},
      {{"ATV0"}, "ATX", "ATX\r0\r"},
      {{"ATQ1"}, "AT", "AT\r"},
      {{}, "ATX\bZ", "ATX\bZ\r\r\nOK\r\n"},
      {{}, "ATO", "ATO\r\r\nERROR\r\n"},
      {{}, "garbage AT", "garbage AT\r\r\nOK\r\n"},
      {{}, "ATI3", "ATI3\r\r\nHOSTSIM 2400 MNP5\r\n\r\nOK\r\n"},
  };
  for (const Case& k : cases) {
    // A new modem for each case, so settings do not carry over: S7 reads 050 in one case although
    // others set it to 30.
    SimClient c;
    for (const std::string& b : k.before) {
      c.send_line(b);
      c.idle(1);
    }
    // Drops the answers to the preparing commands, and the mark taken next makes the comparison
    // start at the command itself.
    c.pending.clear();
    size_t from = c.received.size();
    c.send_line(k.command);
    c.idle(1);
    // Compares everything that arrived within the second, so surplus output fails as well.
    EXPECT_EQ(c.received.substr(from), k.answer) << k.command;
  }
}

TEST(HostsimModem, ResultCodesForACall) {
  SimClient c;
  c.send_line("ATV0");
  c.idle(1);
  size_t from = c.received.size();
  c.send_line("ATDT0354710002");
  c.idle(5);
  // With V0 the results are numbers: 7 stands for BUSY, and 10, for the second number, for CONNECT
  // 2400.
  EXPECT_EQ(c.received.substr(from), "ATDT0354710002\r7\r");
  from = c.received.size();
  c.send_line("ATDT0354710001");
  c.idle(5);
  EXPECT_EQ(c.received.substr(from), "ATDT0354710001\r10\r");
}

}  // namespace

namespace {

TEST(HostsimOptions, WordsChooseTheFaults) {
  hostsim::Options o;
  std::string error;
  // All words go into the same Options, so the checks after the loop also show that no word undoes
  // another.
  for (const char* word : {"--pace", "--busy", "--no-answer", "--no-ok", "--drop-download", "--silent=user-id",
                           "--late=post:3.5", "--split=download-end", "--noise=0.25", "--connect-delay=0.5"}) {
    EXPECT_TRUE(hostsim::parse_option(word, o, error)) << word << ": " << error;
  }
  EXPECT_TRUE(o.pace && o.all_busy && o.no_answer && o.modem_never_ok && o.drop_in_download);
  EXPECT_EQ(o.silent_step, hostsim::Step::user_id);
  EXPECT_EQ(o.late_step, hostsim::Step::post);
  // "--late=post:3.5" carries two values, the step before the colon and the seconds after it.
  EXPECT_EQ(o.late_seconds, 3.5);
  EXPECT_EQ(o.split_step, hostsim::Step::download_end);
  EXPECT_EQ(o.noise_rate, 0.25);
  EXPECT_EQ(o.connect_seconds, 0.5);
  // One word for each kind of mistake: an unknown step, a missing value, a delay that is not a
  // number, a noise rate above 1, an unknown option and a negative delay.
  for (const char* bad :
       {"--silent=nowhere", "--silent", "--late=post:soon", "--noise=2", "--loud", "--connect-delay=-1"})
    EXPECT_FALSE(hostsim::parse_option(bad, o, error)) << bad;
  for (const char* name : {"host-name", "connection-id", "keep-or-delete", "off"}) {
    hostsim::Step step = hostsim::Step::none;
    // Checks both directions, from name to step and back to the same text, so that the two
    // mappings cannot drift apart for these names.
    ASSERT_TRUE(hostsim::step_from_name(name, step));
    EXPECT_STREQ(hostsim::step_name(step), name);
  }
}

}  // namespace
