// A whole session against the host simulator, driven as the program drives
// it: modem set-up, dial, log-in, mail list, download, sending, log-out.
#include <gtest/gtest.h>

#include "hostsim_client.h"

namespace {

using hostsim_test::J;
using hostsim_test::SimClient;

struct ListedMail {
  std::string line, identifier, title;
};

// LIST as the program reads it; the entries' lines in order.
std::vector<std::string> list_mail(SimClient& c, int& count) {
  std::vector<std::string> lines;
  c.send_line("LIST");
  count = -1;
  for (;;) {
    std::string line;
    EXPECT_TRUE(c.read_line(line, 10));
    if (line.find(J("受信数")) != std::string::npos) {
      count = hostsim_test::count_of(line);
      break;
    }
    if (line.find(J("ありません")) != std::string::npos) {
      count = 0;
      EXPECT_TRUE(c.await(J("＞"), 10));
      return lines;
    }
  }
  EXPECT_TRUE(c.read_until(J("識別子"), 10));
  for (int i = 0; i < count; ++i) {
    std::string line;
    EXPECT_TRUE(c.read_line(line, 10));
    lines.push_back(line);
  }
  EXPECT_TRUE(c.await(J("電子メール"), 15));
  return lines;
}

// DOWN as the program does it: the captured lines, empty lines skipped.
std::vector<std::string> download(SimClient& c, const std::string& identifier, const char* answer = "2") {
  std::vector<std::string> captured;
  c.send_line("DOWN PROT:NON " + identifier);
  EXPECT_TRUE(c.await(J("開始"), 15));
  c.send_line("1");
  EXPECT_TRUE(c.await(J("－ダウンロード開始－"), 15));
  for (;;) {
    std::string line;
    if (!c.read_line(line, 15)) {
      ADD_FAILURE() << "no end of download";
      return captured;
    }
    if (line.find(J("－ダウンロード終了－")) != std::string::npos) break;
    if (!line.empty()) captured.push_back(line);
  }
  EXPECT_TRUE(c.await(J("削除"), 15));
  c.send_line(answer);
  EXPECT_TRUE(c.await(J("＞"), 15));
  return captured;
}

TEST(HostsimSession, FromAtzToNoCarrier) {
  SimClient c;
  c.send_line("ATZ");
  ASSERT_TRUE(c.await("OK", 5));
  c.send_line("ATDT0354710001");
  std::string line;
  do {
    ASSERT_TRUE(c.read_line(line, 30));
  } while (line.find("CONNECT") == std::string::npos);
  EXPECT_EQ(line, "CONNECT 2400/REL");
  EXPECT_EQ(c.sim.dialled, std::vector<std::string>{"0354710001"});
  EXPECT_TRUE(hostsim::sim_carrier(c.sim));

  c.send_line(" P");
  ASSERT_TRUE(c.await("HOST NAME", 10));
  c.send_line("C NIF");
  ASSERT_TRUE(c.await("Connection-ID  --->", 10));
  c.send_line("SVC");
  ASSERT_TRUE(c.await("User-ID  --->", 10));
  c.send_line("PMK00001");
  ASSERT_TRUE(c.await("Password --->", 5));
  c.send_line("SAKURA01");
  ASSERT_TRUE(c.await(J("＞"), 20));
  EXPECT_EQ(c.received.find("SAKURA01"), std::string::npos) << "the password is not echoed";
  EXPECT_TRUE(hostsim::sim_logged_in(c.sim));

  // A HOSTSET.SGL line, then the mail service.
  c.send_line("");
  ASSERT_TRUE(c.await(J("＞"), 10));
  c.send_line("GO MAIL");
  ASSERT_TRUE(c.await(J("＞"), 10));

  int count = 0;
  std::vector<std::string> lines = list_mail(c, count);
  ASSERT_EQ(count, 12);
  ASSERT_EQ(lines.size(), 12u);
  std::string first_id = lines[0].substr(71, 8);
  EXPECT_EQ(first_id, "M0000001");

  std::vector<std::string> mail = download(c, first_id);
  ASSERT_GE(mail.size(), 3u);
  EXPECT_NE(mail[0].find("PMK00002"), std::string::npos);
  EXPECT_NE(mail[1].find(J("はじめまして")), std::string::npos);

  // Send a mail to oneself, then find it in the list and download it.
  c.send_line("2");
  ASSERT_TRUE(c.await(J("本文"), 15));
  for (const char* l : {"ＴＯ：PMK00001", "ＳＵＢ：自分宛のテスト", "一行目", "", "三行目"}) c.send_line(J(l));
  c.pull();
  c.pending.clear();  // the echo, as drain_receive_buffer takes it
  c.send_line("/POST");
  ASSERT_TRUE(c.await(J("＞"), 15));

  lines = list_mail(c, count);
  ASSERT_EQ(count, 13);
  EXPECT_EQ(lines[12].substr(31, 40), hostsim::fit_columns(J("自分宛のテスト"), 40));
  EXPECT_EQ(lines[12].substr(6, 16), hostsim::fit_columns(J("デモ　太郎"), 16));
  EXPECT_EQ(lines[12][0], ' ') << "not yet read";
  mail = download(c, lines[12].substr(71, 8), "1");
  ASSERT_EQ(mail.size(), 4u);
  EXPECT_EQ(mail[2], J("一行目"));
  EXPECT_EQ(mail[3], J("三行目"));
  lines = list_mail(c, count);
  EXPECT_EQ(count, 12) << "answer 1 deleted it";
  EXPECT_EQ(lines[0][0], '*') << "the downloaded mail is marked read";

  // Log-out.
  c.send_line("BYE");
  ASSERT_TRUE(c.await("HOST NAME?", 15));
  ASSERT_TRUE(c.await("*", 15));
  c.send_line("OFF");
  ASSERT_TRUE(c.await("NO CARRIER", 15));
  EXPECT_FALSE(hostsim::sim_carrier(c.sim));
  // The modem is back in command state.
  c.send_line("AT");
  EXPECT_TRUE(c.await("OK", 5));
}

TEST(HostsimSession, MailToTheOtherMemberArrivesInTheirMailbox) {
  SimClient c;
  ASSERT_TRUE(hostsim_test::dial_and_log_in(c));
  c.send_line("GO MAIL");
  ASSERT_TRUE(c.await(J("＞"), 10));
  c.send_line("2");
  ASSERT_TRUE(c.await(J("本文"), 15));
  for (const char* l : {"TO: pmk00002", "SUB: Hello", "Body"}) c.send_line(l);
  c.send_line("/POST");
  ASSERT_TRUE(c.await(J("＞"), 15));
  const hostsim::Mailbox& box = hostsim::mailbox_of(c.sim.world, "PMK00002");
  ASSERT_EQ(box.mails.size(), 1u);
  EXPECT_EQ(box.mails[0].from_id, "PMK00001");
  EXPECT_EQ(box.mails[0].title, "Hello");
  EXPECT_EQ(box.mails[0].date, "96/04/02");
  EXPECT_EQ(box.mails[0].time, "21:30");
  EXPECT_EQ(box.mails[0].body, std::vector<std::string>{"Body"});

  // The other member logs in on a new call and finds it.
  c.send_line("BYE");
  ASSERT_TRUE(c.await("*", 15));
  c.send_line("OFF");
  ASSERT_TRUE(c.await("NO CARRIER", 15));
  c.pending.clear();
  ASSERT_TRUE(hostsim_test::dial_and_log_in(c, "0354710001", "PMK00002", "MOMIJI02"));
  c.send_line("GO MAIL");
  ASSERT_TRUE(c.await(J("＞"), 10));
  int count = 0;
  std::vector<std::string> lines = list_mail(c, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(lines[0].substr(31, 5), "Hello");
}

TEST(HostsimSession, EmptyMailboxSaysThereIsNone) {
  SimClient c;
  ASSERT_TRUE(hostsim_test::dial_and_log_in(c, "0354710001", "PMK00002", "MOMIJI02"));
  c.send_line("GO MAIL");
  ASSERT_TRUE(c.await(J("＞"), 10));
  int count = -1;
  list_mail(c, count);
  EXPECT_EQ(count, 0);
}

// Every text the program awaits must come only where the dialogue puts it:
// the menus and messages around them never hold one, or a wait would end early.
TEST(HostsimSession, MenusHoldNoAwaitedText) {
  SimClient c;
  ASSERT_TRUE(hostsim_test::dial_and_log_in(c));
  size_t from = c.received.size();
  c.send_line("GO MAIL");
  ASSERT_TRUE(c.await(J("＞"), 10));
  c.send_line("HELP");
  ASSERT_TRUE(c.await(J("＞"), 10));
  c.send_line("NONSENSE");
  ASSERT_TRUE(c.await(J("＞"), 10));
  std::string menu = c.received.substr(from);
  for (const char* word : {"開始", "削除", "本文", "受信数", "識別子", "ありません", "－ダウンロード", "HOST NAME"})
    EXPECT_EQ(menu.find(J(word)), std::string::npos) << word;
  EXPECT_NE(menu.find(J("電子メール")), std::string::npos);
  // Only the three prompts hold "＞".
  size_t prompts = 0;
  for (size_t at = menu.find(J("＞")); at != std::string::npos; at = menu.find(J("＞"), at + 1)) ++prompts;
  EXPECT_EQ(prompts, 3u);
}

}  // namespace
