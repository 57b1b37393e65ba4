// hostsim as a host a group shares: calls on one world directory, members'
// passwords hashed and the commands that edit them, and the limits of a
// public port (wrong passwords, long lines, big mails, idle calls).  All on
// virtual time.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostsim_client.h"

namespace {

using hostsim_test::J;
using hostsim_test::SimClient;

// Declare it first in a test: locals are destroyed in reverse order, so the clients working on the
// directory are gone before remove_all runs.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp writes the final name over the six X's in place, so this has to be a writable array
    // and not a pointer to a literal.
    char name[] = "/tmp/hostsim_sharing_XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// A file that cannot be opened yields an empty string, not a test failure.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The structure starts zeroed, so a missing path gives mode 0, which equals none of the modes
// expected below. The mask drops the file type bits.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// A client on a world directory (the demo world is created there when missing).
void open_on(SimClient& c, const std::string& dir, const hostsim::Options& options = {}) {
  std::string error;
  // ASSERT_TRUE leaves only this helper, not the test that called it, and it needs a function
  // returning void. The failure itself is still recorded.
  ASSERT_TRUE(hostsim::sim_open(c.sim, dir, options, error)) << error;
}

void go_mail(SimClient& c) {
  c.send_line("GO MAIL");
  ASSERT_TRUE(c.await(J("ＭＡＩＬ ＞"), 10));
}

// The count of LIST, and the identifiers of the mails listed.
int list_count(SimClient& c, std::vector<std::string>* ids = nullptr) {
  // Returns -1 when the menu or the prompt does not arrive. Identifiers are appended to ids, so a
  // caller that lists twice clears the vector in between.
  c.send_line("LIST");
  std::vector<std::string> seen;
  if (!c.read_until(J("電子メール"), 15, &seen)) return -1;
  int count = 0;
  for (const std::string& line : seen) {
    if (line.find(J("受信数")) != std::string::npos) count = hostsim_test::count_of(line);
    // The identifier is the 8 bytes from offset 71, so a row needs at least 71 + 8 = 79 bytes. The
    // size test stands first because it also makes line[1] valid. Rows with N as second byte and
    // the one headed 識別子 are passed over.
    if (ids && line.size() >= 79 && line[1] != 'N' && line.find(J("識別子")) == std::string::npos)
      ids->push_back(line.substr(71, 8));
  }
  // Reads on to the prompt, so that the next await cannot be satisfied by what is left of this
  // list.
  if (!c.await(J("＞"), 10)) return -1;
  return count;
}

// The caller passes the answer it expects, so the same steps serve mails that are accepted and
// mails that are refused. It returns once that answer is seen; the prompt after it may still be
// unread.
bool send_mail(SimClient& c, const std::vector<std::string>& lines, const std::string& answer) {
  c.send_line("2");
  if (!c.await(J("本文"), 15)) return false;
  for (const std::string& l : lines) c.send_line(l);
  c.send_line("/POST");
  return c.await(answer, 15);
}

TEST(HostsimSharing, TwoCallsOnOneWorldExchangeAMail) {
  TempDir t;
  std::string dir = t.path + "/world";
  SimClient a, b;
  open_on(a, dir);
  open_on(b, dir);
  // world.txt holds the members' passwords and mail/ their letters, so nobody but the owner gets
  // access to either.
  EXPECT_EQ(mode_of(dir + "/world.txt"), 0600u);
  EXPECT_EQ(mode_of(dir + "/mail/PMK00001.txt"), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);

  ASSERT_TRUE(hostsim_test::dial_and_log_in(a));
  ASSERT_TRUE(hostsim_test::dial_and_log_in(b, "0354710001", "PMK00002", "MOMIJI02"));
  go_mail(a);
  go_mail(b);
  EXPECT_EQ(list_count(b), 0);

  // Both calls send: the other's mail and one to oneself; identifiers never repeat.
  ASSERT_TRUE(send_mail(a, {"TO: PMK00002", "SUB: from a", "hello b"}, J("メールを送信しました。")));
  ASSERT_TRUE(send_mail(b, {"TO: PMK00002", "SUB: to myself", "note"}, J("メールを送信しました。")));
  std::vector<std::string> ids;
  // One mail from a and one from b itself. b has already listed an empty mailbox on this call, so
  // the 2 can only come from looking at the shared directory again.
  ASSERT_EQ(list_count(b, &ids), 2) << "a mail sent on one call is in the other's next LIST";
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);

  // b reads a's mail and deletes it; a's next look at b's mailbox (a mail
  // sent to it) keeps b's deletion.
  b.send_line("DOWN PROT:NON " + ids[0]);
  ASSERT_TRUE(b.await(J("開始"), 10));
  // The first 1 starts the display; the second, at the 削除 question, chooses deletion.
  b.send_line("1");
  ASSERT_TRUE(b.await("hello b", 10));
  ASSERT_TRUE(b.await(J("削除"), 10));
  b.send_line("1");
  ASSERT_TRUE(b.await(J("＞"), 10));
  ASSERT_TRUE(send_mail(a, {"TO: PMK00002", "SUB: again", "x"}, J("メールを送信しました。")));
  ids.clear();
  ASSERT_EQ(list_count(b, &ids), 2);
  // Loads the directory into a fresh World, so the check rests on what was stored and not on the
  // memory of either call. Three mails went to PMK00002; without the deleted one, "to myself" and
  // "again" remain in order of arrival.
  hostsim::World stored;
  std::string error;
  ASSERT_TRUE(hostsim::load_world(dir, stored, error)) << error;
  const hostsim::Mailbox& box = hostsim::mailbox_of(stored, "PMK00002");
  ASSERT_EQ(box.mails.size(), 2u);
  EXPECT_EQ(box.mails[0].title, "to myself");
  EXPECT_EQ(box.mails[1].title, "again");
  EXPECT_EQ(std::filesystem::exists(dir + "/next-mail"), true);
}

TEST(HostsimSharing, AMailThatCannotBeStoredIsNotReportedAsSent) {
  TempDir t;
  std::string dir = t.path + "/world";
  SimClient a;
  open_on(a, dir);
  ASSERT_TRUE(hostsim_test::dial_and_log_in(a));
  go_mail(a);
  // The mailbox's directory cannot be written (a full disk, a lost permission).
  std::filesystem::remove_all(dir + "/mail");
  // With a plain file where the directory stood, no path below it can be opened. This stops root
  // as well, whom a removed write permission would not.
  std::ofstream(dir + "/mail") << "not a directory";
  EXPECT_TRUE(send_mail(a, {"TO: PMK00002", "SUB: lost?", "x"}, J("送信されませんでした")));
  // Searches everything received since the dial, so a success message ahead of the refusal would
  // also be caught.
  EXPECT_EQ(a.received.find(J("メールを送信しました。")), std::string::npos);
}

TEST(HostsimSharing, PasswordsAreHashedAndPlainOnesStillLogIn) {
  TempDir t;
  std::string dir = t.path + "/world";
  SimClient plain;
  open_on(plain, dir);
  ASSERT_TRUE(hostsim_test::dial_and_log_in(plain)) << "the demo world's plain password";

  std::string error;
  std::string before = read_text(dir + "/world.txt");
  {
    // The inner block closes the stream, which puts the note on disk before the upgrade reads the
    // file.
    std::ofstream add(dir + "/world.txt", std::ios::app);
    add << "# a hand-written note\n";
  }
  int upgraded = 0;
  ASSERT_TRUE(hostsim::upgrade_world_passwords(dir, upgraded, error)) << error;
  // The demo world has two members with plain passwords, SAKURA01 and MOMIJI02.
  EXPECT_EQ(upgraded, 2);
  std::string after = read_text(dir + "/world.txt");
  EXPECT_EQ(after.find("SAKURA01"), std::string::npos);
  EXPECT_EQ(after.find("MOMIJI02"), std::string::npos);
  // $y$ is the prefix of a yescrypt hash in crypt(3) notation.
  EXPECT_NE(after.find("user PMK00001 $y$"), std::string::npos);
  EXPECT_NE(after.find("# a hand-written note"), std::string::npos) << "other lines are kept";
  EXPECT_NE(after.find("デモ　太郎"), std::string::npos);
  // Checked again because the upgrade has rewritten the file, and the new content must not end up
  // with wider permissions.
  EXPECT_EQ(mode_of(dir + "/world.txt"), 0600u);
  ASSERT_TRUE(hostsim::upgrade_world_passwords(dir, upgraded, error));
  EXPECT_EQ(upgraded, 0) << "a hash is not hashed again";

  // Case and surrounding blanks do not count, and this must hold against a hash too: "sakura01"
  // and " SAKURA01 " log in, while a password one character short and an empty one do not.
  struct Case {
    const char* password;
    bool logs_in;
  } cases[] = {{"SAKURA01", true}, {"sakura01", true}, {" SAKURA01 ", true}, {"SAKURA0", false}, {"", false}};
  for (const Case& k : cases) {
    // Each case gets its own client, so it reads the upgraded file and starts without earlier
    // wrong passwords on its call.
    SimClient c;
    open_on(c, dir);
    EXPECT_EQ(hostsim_test::dial_and_log_in(c, "0354710001", "PMK00001", k.password), k.logs_in) << k.password;
  }
  const hostsim::HostUser* user = hostsim::find_user(plain.sim.world, "PMK00001");
  ASSERT_NE(user, nullptr);
  // The $y$ prefix decides how a stored password is compared. With it the text is taken as a hash,
  // and a malformed one matches nothing; "$odd" lacks it and is compared as plain text.
  EXPECT_FALSE(hostsim::password_matches("SAKURA01", "$y$not-a-hash-of-it"));
  EXPECT_TRUE(hostsim::password_matches("$odd", "$odd")) << "a plain password beginning with $";
}

TEST(HostsimSharing, MembersAreAddedChangedAndRemoved) {
  TempDir t;
  std::string dir = t.path + "/world";
  std::string error;
  ASSERT_TRUE(hostsim::create_empty_world(dir, error)) << error;
  // The id is given in small letters here and in capitals in the next call, which must find it
  // taken.
  ASSERT_TRUE(hostsim::add_member(dir, "abc00001", "Secret99", "山田　一郎", error)) << error;
  EXPECT_FALSE(hostsim::add_member(dir, "ABC00001", "Other999", "別人", error)) << "no member twice";
  EXPECT_FALSE(hostsim::add_member(dir, "BAD ID", "Secret99", "x", error));
  EXPECT_FALSE(hostsim::add_member(dir, "ABC00002", "has blank", "x", error)) << "a password with a blank";
  EXPECT_FALSE(hostsim::add_member(dir, "ABC00002", "abc", "x", error)) << "too short";
  ASSERT_TRUE(hostsim::add_member(dir, "ABC00002", "Second22", "二番目", error)) << error;
  EXPECT_EQ(read_text(dir + "/world.txt").find("Secret99"), std::string::npos);

  // Opens a new client for each attempt, so the answer reflects the member file as it stands after
  // the latest edit.
  auto logs_in = [&](const char* id, const char* password) {
    SimClient c;
    open_on(c, dir);
    return hostsim_test::dial_and_log_in(c, "0354710001", id, password);
  };
  EXPECT_TRUE(logs_in("ABC00001", "SECRET99"));
  ASSERT_TRUE(hostsim::change_member_password(dir, "abc00001", "Newpass1", error)) << error;
  EXPECT_FALSE(logs_in("ABC00001", "SECRET99"));
  EXPECT_TRUE(logs_in("ABC00001", "NEWPASS1"));
  ASSERT_TRUE(hostsim::delete_member(dir, "ABC00001", error)) << error;
  EXPECT_FALSE(logs_in("ABC00001", "NEWPASS1"));
  EXPECT_TRUE(logs_in("ABC00002", "second22")) << "the other member is untouched";
  EXPECT_FALSE(hostsim::delete_member(dir, "ABC00001", error));
  EXPECT_FALSE(hostsim::change_member_password(dir, "NOBODY", "Newpass1", error));
}

TEST(HostsimSharing, AMemberAddedWhileACallIsUpCanBeWrittenTo) {
  TempDir t;
  std::string dir = t.path + "/world";
  SimClient a;
  open_on(a, dir);
  ASSERT_TRUE(hostsim_test::dial_and_log_in(a));
  go_mail(a);
  std::string error;
  // The call was opened and logged in before this member existed, so the send below succeeds only
  // if the recipient is looked up in the directory and not in the world read at the start.
  ASSERT_TRUE(hostsim::add_member(dir, "NEW00001", "Welcome1", "新人", error)) << error;
  EXPECT_TRUE(send_mail(a, {"TO: NEW00001", "SUB: welcome", "x"}, J("メールを送信しました。")));
}

// Up to the wrong password that ends the call, and the silence after one.
void try_password(SimClient& c, const std::string& password) {
  c.send_line("PMK00001");
  ASSERT_TRUE(c.await("Password --->", 5));
  // Awaiting the answer is left to the caller, since it may be held back for a peer with earlier
  // failures.
  c.send_line(password);
}

// Goes only as far as the User-ID prompt, so that a test can then give wrong passwords itself. It
// expects a client that has not dialled yet.
void reach_user_id(SimClient& c) {
  c.send_line("ATZ");
  ASSERT_TRUE(c.await("OK", 5));
  c.send_line("ATDT0354710001");
  ASSERT_TRUE(c.read_until("CONNECT", 30));
  // Each pair is a text to send and the prompt it must bring, in the order the network asks. The
  // first entry spells out std::pair to give the other braces their type.
  for (auto [send, await] :
       {std::pair{" P", "HOST NAME"}, {"C NIF", "Connection-ID  --->"}, {"SVC", "User-ID  --->"}}) {
    c.send_line(send);
    ASSERT_TRUE(c.await(await, 10));
  }
}

TEST(HostsimSharing, ThreeWrongPasswordsEndTheCall) {
  SimClient c;
  std::vector<std::pair<std::string, std::string>> log;
  c.sim.on_access = [&](const std::string& user, const std::string& event) { log.emplace_back(user, event); };
  reach_user_id(c);
  // Attempts 1 and 2 leave the call up, and an empty line brings the User-ID prompt back. After
  // attempt 3 the carrier drops without further input.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    try_password(c, "WRONG00" + std::to_string(attempt));
    ASSERT_TRUE(c.await("Password ERROR", 5));
    if (attempt < 3) {
      // The silence the client expects: nothing until the next line.
      size_t before = c.received.size();
      c.idle(30);
      EXPECT_EQ(c.received.size(), before) << attempt;
      EXPECT_TRUE(hostsim::sim_carrier(c.sim));
      c.send_line("");
      ASSERT_TRUE(c.await("User-ID  --->", 5));
    }
  }
  ASSERT_TRUE(c.await("NO CARRIER", 5));
  EXPECT_FALSE(hostsim::sim_carrier(c.sim));
  EXPECT_TRUE(c.sim.end_call);
  int failures = 0;
  for (auto& [user, event] : log) {
    // The comparison counts as 1 or 0, so this adds up the failure events.
    failures += event == "failure";
    // WRONG is the part common to all three passwords tried, so one search covers them.
    EXPECT_EQ(user.find("WRONG"), std::string::npos);
    EXPECT_EQ(event.find("WRONG"), std::string::npos) << "no password in the access log";
  }
  EXPECT_EQ(failures, 3);
}

TEST(HostsimSharing, APeerWithRepeatedFailuresWaitsLonger) {
  hostsim::FailureLog failures;
  // The delays before the answer to each failure of one peer.
  std::vector<double> delays;
  // Failures at 100, 101 and so on to 109. The first three cost nothing, the fourth 2 s, and the
  // delay then doubles: 4, 8, 16, 32. The ninth would be 64 and is held at 60.
  for (int i = 0; i < 10; ++i) delays.push_back(hostsim::record_failure(failures, "192.0.2.1", 100.0 + i));
  EXPECT_EQ(delays, (std::vector<double>{0, 0, 0, 2, 4, 8, 16, 32, 60, 60}));
  EXPECT_EQ(hostsim::record_failure(failures, "192.0.2.2", 110), 0) << "another peer";
  // The last failure was at 109, so this one comes a second after the memory has run out and
  // counts as a first one again.
  EXPECT_EQ(hostsim::record_failure(failures, "192.0.2.1", 109 + hostsim::kFailureMemorySeconds + 1), 0)
      << "forgotten after a quiet quarter of an hour";

  // On a call: the fourth failure's answer comes 2 s late, and a line typed
  // while it is held back is not read.
  for (int i = 0; i < 3; ++i) hostsim::record_failure(failures, "198.51.100.7", 500);
  SimClient c;
  // The client's clock must be on the same scale as the times in the failure log: 510 is 10 s
  // after the three failures at 500, so they still count, and the first wrong password on this
  // call is the fourth.
  c.now = 510;
  c.sim.failures = &failures;
  c.sim.peer = "198.51.100.7";
  reach_user_id(c);
  try_password(c, "WRONG001");
  double sent = c.now;
  // If they were read, the empty line would bring back the User-ID prompt and the id would bring
  // "Password --->".
  c.send_line("");
  c.send_line("PMK00001");
  ASSERT_TRUE(c.await("Password ERROR", 10));
  EXPECT_GE(c.now - sent, 2.0);
  c.idle(5);
  // The search starts at the error because the prompt for the first password is already in the
  // received text.
  EXPECT_EQ(c.received.find("Password --->", c.received.find("Password ERROR")), std::string::npos)
      << "the lines typed ahead were not read";
}

TEST(HostsimSharing, LongLinesAndBigMailsAreRefused) {
  hostsim::Options options;
  options.max_mail_bytes = 4096;
  SimClient c(options);
  ASSERT_TRUE(hostsim_test::dial_and_log_in(c));
  go_mail(c);

  // A command line over the limit: cut, not echoed on, refused; the prompt again.
  size_t before = c.received.size();
  c.send_line(std::string(100000, 'L'));
  ASSERT_TRUE(c.await(J("入力が長すぎます"), 10));
  ASSERT_TRUE(c.await(J("＞"), 10));
  // 1024 bytes of echo, and 200 more for the refusal and the prompt.
  EXPECT_LT(c.received.size() - before, 1024u + 200u) << "the echo stops at the limit";
  EXPECT_LE(c.sim.session.line.size(), options.max_line_bytes);
  EXPECT_EQ(list_count(c), 12) << "the next line is read as usual";

  // The cases sit on both sides of each limit. A line of 1024 bytes passes and 1025 does not; for
  // the mail, 3 x 1024 = 3072 stays under 4096, while 5 x 1002 = 5010 goes over.
  struct Case {
    const char* what;
    std::vector<std::string> text;
    const char* answer;
  } cases[] = {
      {"a line of 1024 bytes", {std::string(1024, 'a')}, "メールを送信しました。"},
      {"a line of 1025 bytes", {std::string(1025, 'a')}, "長すぎる行があります"},
      {"3 lines of 1022 + CR LF = 3072 bytes", std::vector<std::string>(3, std::string(1022, 'b')),
       "メールを送信しました。"},
      {"5 lines: over 4 KB", std::vector<std::string>(5, std::string(1000, 'c')), "メールが大きすぎます（4KB まで）"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> lines = {"TO: PMK00002", "SUB: size"};
    lines.insert(lines.end(), k.text.begin(), k.text.end());
    EXPECT_TRUE(send_mail(c, lines, J(k.answer))) << k.what;
    // Compares the UTF-8 literal, before J converts it. A refused mail is followed by a second
    // message, an accepted one by the prompt.
    if (std::string(k.answer).find("送信しました") == std::string::npos) {
      EXPECT_TRUE(c.await(J("メールは送信されませんでした"), 5)) << k.what;
    } else {
      ASSERT_TRUE(c.await(J("＞"), 5));
    }
    // The count may pass the limit by one full line at most: 1024 bytes and CR LF, which is 1026.
    EXPECT_LE(c.sim.session.compose_bytes, options.max_mail_bytes + 1026) << k.what;
  }
  // Of the four cases the first and the third are accepted, and this mailbox started empty.
  EXPECT_EQ(hostsim::mailbox_of(c.sim.world, "PMK00002").mails.size(), 2u);
}

TEST(HostsimSharing, AnIdleCallIsLoggedOffAndEnded) {
  hostsim::Options options;
  options.idle_seconds = 600;
  SimClient c(options);
  std::vector<std::string> log;
  c.sim.on_access = [&](const std::string&, const std::string& event) { log.push_back(event); };
  ASSERT_TRUE(hostsim_test::dial_and_log_in(c));
  c.idle(599);
  EXPECT_TRUE(hostsim::sim_logged_in(c.sim));
  c.send_line("HELP");  // input starts the time again
  ASSERT_TRUE(c.await(J("＞"), 10));
  // By now far more than 600 s have passed since the login, so the carrier is still up only
  // because HELP restarted the count. The limit then falls within the next 5 s.
  c.idle(599);
  EXPECT_TRUE(hostsim::sim_carrier(c.sim));
  ASSERT_TRUE(c.await("NO CARRIER", 5));
  EXPECT_NE(c.received.find(J("一定時間入力がありませんでした")), std::string::npos);
  EXPECT_TRUE(c.sim.end_call);
  EXPECT_EQ(log.back(), "logoff idle");

  // A call that never dials is ended too.
  SimClient quiet(options);
  quiet.idle(1);
  quiet.idle(600);
  // There is no carrier to drop here, so end_call is the only sign that the call is over.
  EXPECT_TRUE(quiet.sim.end_call);
}

TEST(HostsimSharing, RepeatCommandRedialsAsAHayesModemDoes) {
  SimClient c;
  c.send_line("ATDT0354710002");
  ASSERT_TRUE(c.read_until("BUSY", 30));
  c.send("A/");
  ASSERT_TRUE(c.read_until("BUSY", 30)) << "A/ dials again, without a CR";
  EXPECT_EQ(c.sim.dialled, (std::vector<std::string>{"0354710002", "0354710002"}));
  // This replaces the command that A/ repeats: the next A/ must show the register again and not
  // dial.
  c.send_line("ATS7?");
  ASSERT_TRUE(c.await("050", 5));
  c.send("A/");
  EXPECT_TRUE(c.await("050", 5));
}

TEST(HostsimSharing, TheAccessLogNamesEveryStepAndNoPassword) {
  TempDir t;
  SimClient c;
  open_on(c, t.path + "/world");
  std::vector<std::string> log;
  c.sim.on_access = [&](const std::string& user, const std::string& event) { log.push_back(user + " " + event); };
  ASSERT_TRUE(hostsim_test::dial_and_log_in(c));
  go_mail(c);
  ASSERT_TRUE(send_mail(c, {"TO: PMK00001", "SUB: me", "x"}, J("メールを送信しました。")));
  // send_mail returns at the success message, so the prompt is taken here; otherwise the awaits
  // below would start behind.
  ASSERT_TRUE(c.await(J("＞"), 5));
  c.send_line("DOWN PROT:NON M0000001");
  ASSERT_TRUE(c.await(J("開始"), 10));
  c.send_line("1");
  ASSERT_TRUE(c.await(J("削除"), 10));
  c.send_line("1");
  ASSERT_TRUE(c.await(J("＞"), 10));
  c.send_line("BYE");
  ASSERT_TRUE(c.await("HOST NAME?", 10));
  // The demo world holds 12 mails, so the one sent gets number 13. Comparing the whole list also
  // fixes the order and rules out any extra entry.
  std::vector<std::string> expected = {"PMK00001 login", "PMK00001 sent M0000013 to PMK00001", "PMK00001 read M0000001",
                                       "PMK00001 deleted M0000001", "PMK00001 logoff"};
  EXPECT_EQ(log, expected);
}

}  // namespace

namespace {

TEST(HostsimSharing, TemporaryFilesOfKilledWritersAreRemovedAndNoOthers) {
  TempDir t;
  std::string dir = t.path + "/world", error;
  ASSERT_TRUE(hostsim::create_empty_world(dir, error)) << error;
  // A process number above the kernel's pid_max is never running.
  std::string dead = dir + "/mail/PMK00001.txt.tmp99999999.1";
  // The number after .tmp is the writer's process. This test's own process is running, so the file
  // counts as still being written.
  std::string live = dir + "/mail/PMK00001.txt.tmp" + std::to_string(getpid()) + ".1";
  std::ofstream(dead) << "half a mailbox";
  std::ofstream(live) << "being written";
  // Returns how many files were removed: the one of the dead process.
  EXPECT_EQ(hostsim::remove_stale_temporaries(dir), 1);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(dir + "/world.txt"));
}

}  // namespace
