// The names of a Maildir read for an export: a real directory of a few
// thousand names read with the records all in memory and through the
// temporary file at several limits, both checked against what the test
// wrote.
#include "mail/maildir_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pmk {
namespace {

namespace fs = std::filesystem;

struct Expected {
  std::string key, path, flags;
  bool in_new = false;
};

size_t open_fds() {
  size_t n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) n += !e.path().empty();
  return n;
}

size_t files_in(const std::string& d) {
  size_t n = 0;
  for (auto& e : fs::directory_iterator(d)) n += !e.path().empty();
  return n;
}

std::string hex16(uint64_t v) {
  char b[17];
  std::snprintf(b, sizeof b, "%016" PRIx64, v);
  return b;
}

// A Maildir of 5 000 keys of ours (a tenth of them in both new/ and cur/,
// many sharing a position, with the rests a reader leaves), the names of
// other programs, and names that look like keys but are not spelled as the
// export spells them.  expected holds what each key must be found as, by
// (position, hash).
class MaildirNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pmk-maildir-names-XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const char* sub : {"/new", "/cur", "/tmp"}) fs::create_directory(dir_ + sub);
    std::mt19937_64 random(20261220);
    const char* rests[] = {"", ":2,", ":2,S", ":2,DS", ":2,FRS", ":2,ST", ":1,whatever", ":2,S:odd"};
    for (int i = 0; i < 5000; ++i) {
      uint64_t hash = random();
      // Mostly small positions, shared by several keys; a few far ones, up
      // to the largest a key can hold.
      uint64_t position = i % 97 == 0 ? (uint64_t{1} << 48) - 1 - random() % 4 : 1 + random() % 700;
      std::string key = hex16(hash) + "." + std::to_string(position) + ".posmikan";
      std::string rest = rests[random() % std::size(rests)];
      bool in_new = random() % 3 == 0;
      if (i % 10 == 0) {
        ++key_files_;
        touch("/new/" + key + (random() % 2 ? "" : ":2,"));
        in_new = false;
      }
      touch((in_new ? "/new/" : "/cur/") + key + rest);
      ++key_files_;
      std::string flags = rest.substr(0, 3) == ":2," ? rest.substr(3) : "";
      expected_[{position, hash}] = {key, dir_ + (in_new ? "/new/" : "/cur/") + key + rest, flags, in_new};
    }
    for (int i = 0; i < 200; ++i) {
      uint64_t hash = random();
      std::string sub = i % 2 ? "/cur/" : "/new/";
      std::string odd[] = {
          "1766188800.M" + std::to_string(i) + "P4242.host:2,S",         // another program's
          hex16(hash) + ".0" + std::to_string(i + 1) + ".posmikan:2,S",  // a leading zero
          hex16(hash) + "." + std::to_string(i + 1) + ".posmikan.bak",
          hex16(hash).substr(1) + "." + std::to_string(i + 1) + ".posmikan",
      };
      for (std::string& name : odd) touch(sub + name);
      not_keys_.push_back(odd[1]);
      // Upper-case hex: the same digits as a key but not its spelling.
      std::string upper = hex16(hash | 0xA000000000000000);
      for (char& c : upper) c = static_cast<char>(std::toupper(c));
      touch(sub + upper + "." + std::to_string(i + 1) + ".posmikan");
      not_keys_.push_back(upper + "." + std::to_string(i + 1) + ".posmikan");
    }
    touch("/cur/.hidden." + hex16(1) + ".1.posmikan");
    touch("/tmp/" + hex16(2) + ".2.posmikan");  // tmp/ is not read
  }
  void TearDown() override { fs::remove_all(dir_); }
  void touch(const std::string& name) { std::ofstream(dir_ + name).put('x'); }

  std::string dir_;
  std::map<std::pair<uint64_t, uint64_t>, Expected> expected_;
  std::vector<std::string> not_keys_;
  size_t key_files_ = 0;  // the names read as keys, a key in both new/ and cur/ twice
};

std::vector<std::pair<uint64_t, uint64_t>> keys_of(const std::vector<MaildirName>& records) {
  std::vector<std::pair<uint64_t, uint64_t>> keys;
  for (const MaildirName& r : records) keys.push_back({name_position(r), r.hash});
  return keys;
}

TEST_F(MaildirNamesTest, SpilledAndInMemoryGiveTheSameAnswers) {
  std::string error;
  MaildirNames reference;
  ASSERT_TRUE(read_maildir_names(dir_, reference, error)) << error;
  ASSERT_LT(reference.spill.fd, 0);
  const size_t total = expected_.size();
  ASSERT_EQ(reference.records.size(), total);
  const uint64_t far = uint64_t{1} << 48;

  struct Case {
    size_t limit;
    bool spilled;
  } cases[] = {{1, true},
               {2, true},
               {7, true},
               {100, true},
               {key_files_ - 1, true},
               {key_files_, false},
               {0, true},
               {kMaildirRecordsInMemory, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    MaildirNames names;
    ASSERT_TRUE(read_maildir_names(dir_, names, error, {c.limit, false})) << error;
    EXPECT_EQ(names.spill.fd >= 0, c.spilled);
    EXPECT_EQ(maildir_name_count(names), total);
    EXPECT_EQ(files_in(dir_ + "/tmp"), 1u);

    // All of them at once: the very records of the reading in memory.
    MaildirNameCursor all;
    start_name_cursor(names, all);
    std::vector<MaildirName> got;
    ASSERT_TRUE(names_between(all, 0, far, got, error)) << error;
    ASSERT_EQ(got.size(), total);
    for (size_t i = 0; i < total; ++i) {
      EXPECT_EQ(got[i].hash, reference.records[i].hash) << i;
      EXPECT_EQ(got[i].position, reference.records[i].position) << i;
    }

    // Two files' cursors, their calls in turn, each over growing ranges of
    // its own (empty ones, gaps, single positions, the far end), each
    // range answered with the keys written there, which find_maildir_file
    // finds in that slice.
    std::mt19937 random(static_cast<unsigned>(c.limit));
    MaildirNameCursor cursors[2];
    uint64_t next[2] = {0, 3};
    for (MaildirNameCursor& cursor : cursors) start_name_cursor(names, cursor);
    for (int step = 0; next[0] < far || next[1] < far; ++step) {
      int which = step % 2;
      if (next[which] >= far) continue;
      uint64_t first = next[which] + random() % 4;
      uint64_t last = first > 720 ? far - 1 : first + random() % 12;
      next[which] = last + 1;
      std::vector<MaildirName> slice;
      ASSERT_TRUE(names_between(cursors[which], first, last, slice, error)) << error;
      std::vector<std::pair<uint64_t, uint64_t>> want;
      for (auto at = expected_.lower_bound({first, 0}); at != expected_.end() && at->first.first <= last; ++at) {
        want.push_back(at->first);
        MaildirFile f;
        ASSERT_TRUE(find_maildir_file(names, slice, dir_, at->second.key, f)) << at->second.key;
        EXPECT_EQ(f.path, at->second.path);
        EXPECT_EQ(f.flags, at->second.flags) << f.path;
        EXPECT_EQ(f.in_new, at->second.in_new) << f.path;
      }
      ASSERT_EQ(keys_of(slice), want) << "[" << first << ", " << last << "]";
    }
    for (MaildirNameCursor& cursor : cursors) {
      std::vector<MaildirName> after;
      ASSERT_TRUE(names_between(cursor, far, far + 1, after, error));
      EXPECT_TRUE(after.empty());
    }
    // The next file's mails start the used cursor again from the first.
    start_name_cursor(names, cursors[0]);
    std::vector<MaildirName> again;
    ASSERT_TRUE(names_between(cursors[0], 0, far, again, error)) << error;
    EXPECT_EQ(keys_of(again), keys_of(got));
    MaildirFile f;
    for (const std::string& key : not_keys_) EXPECT_FALSE(find_maildir_file(names, got, dir_, key, f)) << key;
  }
}

std::string fd_target(int fd) {
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

TEST_F(MaildirNamesTest, TemporaryFileLeavesNothingAndIsClosed) {
  struct Case {
    const char* name;
    bool named_temporary, without_tmp;
  } cases[] = {{"unnamed", false, false}, {"mkstemp", true, false}, {"tmp/ made", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.without_tmp) fs::remove_all(dir_ + "/tmp");
    size_t fds = open_fds();
    std::string error;
    {
      MaildirNames names;
      ASSERT_TRUE(read_maildir_names(dir_, names, error, {64, c.named_temporary})) << error;
      ASSERT_GE(names.spill.fd, 0);
      EXPECT_NE(fd_target(names.spill.fd).find(" (deleted)"), std::string::npos) << fd_target(names.spill.fd);
      EXPECT_EQ(files_in(dir_ + "/tmp"), c.without_tmp ? 0u : 1u);
      EXPECT_EQ(open_fds(), fds + 1);
      // Moved and read again over: still the one descriptor.
      MaildirNames moved = std::move(names);
      EXPECT_LT(names.spill.fd, 0);
      ASSERT_TRUE(read_maildir_names(dir_, moved, error, {64, c.named_temporary})) << error;
      ASSERT_TRUE(read_maildir_names(dir_, names, error, {64, c.named_temporary})) << error;
      EXPECT_EQ(open_fds(), fds + 2);
      names = MaildirNames{};
      EXPECT_EQ(open_fds(), fds + 1);
    }
    EXPECT_EQ(open_fds(), fds);
    EXPECT_EQ(files_in(dir_ + "/tmp"), c.without_tmp ? 0u : 1u);
    if (c.without_tmp) fs::create_directory(dir_ + "/tmp");
  }
}

TEST_F(MaildirNamesTest, FailuresOfTheTemporaryFileComeBackAsErrors) {
  size_t fds = open_fds();
  std::string error;
  {
    // Records cut off under the cursors: the read that finds them missing
    // says so, in a later buffer and in the first.
    MaildirNames names;
    ASSERT_TRUE(read_maildir_names(dir_, names, error, {64, false})) << error;
    for (uint64_t kept : {uint64_t{kMaildirCursorRecords + 5}, uint64_t{10}}) {
      ASSERT_EQ(ftruncate(names.spill.fd, static_cast<off_t>(names.spill.offset + kept * sizeof(MaildirName))), 0);
      MaildirNameCursor cursor;
      start_name_cursor(names, cursor);
      std::vector<MaildirName> out;
      error.clear();
      EXPECT_FALSE(names_between(cursor, 0, uint64_t{1} << 48, out, error));
      EXPECT_NE(error.find(dir_ + "/tmp: "), std::string::npos) << error;
      EXPECT_EQ(out.size(), kept > kMaildirCursorRecords ? kMaildirCursorRecords : 0) << kept;
    }
  }
  // tmp/ is no directory: no file can be made there.
  fs::remove_all(dir_ + "/tmp");
  touch("/tmp");
  MaildirNames names;
  error.clear();
  EXPECT_FALSE(read_maildir_names(dir_, names, error, {64, false}));
  EXPECT_EQ(error, dir_ + "/tmp: " + std::strerror(ENOTDIR));
  EXPECT_EQ(maildir_name_count(names), 0u);
  MaildirNames fits;
  EXPECT_TRUE(read_maildir_names(dir_, fits, error)) << error;
  EXPECT_EQ(maildir_name_count(fits), expected_.size());
  EXPECT_EQ(open_fds(), fds);
}

}  // namespace
}  // namespace pmk
