// Reading ID.FIL and the look-up use of the User-ID directory.
#include "directory/id_directory.h"

#include "harness.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;
using test::read_file;
using test::write_file;

// The five lines cover the forms a user may write: quoted fields, a comma inside quotation marks,
// which does not split the field, bare fields, which lose their surrounding blanks, fields that
// are too long, which are cut, and a line with one field, whose name and remark become blanks.
TEST(ReadIdDirectory, FieldsTakeTheirFixedWidths) {
  Harness h;
  write_file("ID.FIL", "\"ABC12345\",\"" + SJ("山田太郎") + "\",\"" + SJ("友人") + "\"\r\n" +
                           "\"DEF\",\"a, b\",\"\"\r\n"
                           "GHI , plain ,\r\n"
                           "\"" +
                           std::string(50, 'L') + "\",\"" + std::string(20, 'n') +
                           "\",\"r\"\r\n"
                           "\"only\"\r\n");
  std::vector<UserIdEntry> entries;
  ASSERT_TRUE(h.run([&] { read_id_directory(h.ctx, entries); }));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].user_id, fit_width("ABC12345", 45));
  EXPECT_EQ(entries[0].name, fit_width(SJ("山田太郎"), 16));
  EXPECT_EQ(entries[0].remark, fit_width(SJ("友人"), 20));
  EXPECT_EQ(entries[1].name, fit_width("a, b", 16));
  EXPECT_EQ(entries[2].user_id, fit_width("GHI", 45));
  EXPECT_EQ(entries[2].name, fit_width("plain", 16));
  EXPECT_EQ(entries[3].user_id, std::string(45, 'L'));
  EXPECT_EQ(entries[3].name, std::string(16, 'n'));
  EXPECT_EQ(entries[4].name, std::string(16, ' '));
  EXPECT_EQ(entries[4].remark, std::string(20, ' '));
}

TEST(ReadIdDirectory, AtMostOneHundredLines) {
  Harness h;
  std::string file;
  for (int k = 1; k <= 120; ++k) file += "\"ID" + std::to_string(k) + "\",\"n\",\"r\"\r\n";
  write_file("ID.FIL", file);
  std::vector<UserIdEntry> entries;
  ASSERT_TRUE(h.run([&] { read_id_directory(h.ctx, entries); }));
  ASSERT_EQ(entries.size(), 100u);
  // The entries kept are the first hundred of the file, so the last one is ID100 and not ID120.
  EXPECT_EQ(entries[99].user_id, fit_width("ID100", 45));
}

TEST(ReadIdDirectory, MissingFileIsCreatedEmptyWithoutAMessage) {
  Harness h;  // no key in the script: a message box would fail the step
  // The vector starts with an entry in it, so an empty one afterwards shows that the reader clears
  // what the caller passed.
  std::vector<UserIdEntry> entries{{"x", "y", "z"}};
  ASSERT_TRUE(h.run([&] { read_id_directory(h.ctx, entries); }));
  EXPECT_TRUE(entries.empty());
  ASSERT_TRUE(std::filesystem::exists("ID.FIL"));
  EXPECT_EQ(read_file("ID.FIL"), "");
}

TEST(IdDirectoryLookUp, ExactComparisonAndTheLastEqualEntryWins) {
  Harness h;
  write_file("ID.FIL", "\"ABC12345\",\"first\",\"\"\r\n\"XYZ\",\"other\",\"\"\r\n\"ABC12345\",\"second\",\"\"\r\n");
  struct Case {
    std::string user_id, result, name;
  };
  // Trailing blanks do not count: 8 characters and 37 blanks make the full width of 45. A leading
  // blank, small letters or a missing last character prevent a match, and an empty User-ID finds
  // nothing.
  const Case cases[] = {
      {"ABC12345", "1", fit_width("second", 16)},
      {"ABC12345" + std::string(37, ' '), "1", fit_width("second", 16)},
      {"XYZ", "1", fit_width("other", 16)},
      {" ABC12345", "0", ""},
      {"abc12345", "0", ""},
      {"ABC1234", "0", ""},
      {"", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user_id);
    // name starts as "junk" because a failed look-up has to empty it.
    std::string user_id = c.user_id, name = "junk", result;
    ASSERT_TRUE(h.run([&] { id_directory(h.ctx, user_id, name, IdDirectoryUse::look_up, result); }));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(name, c.name);
  }
}

}  // namespace
}  // namespace pmk
