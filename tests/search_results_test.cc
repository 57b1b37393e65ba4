// The result table of the integrated search: the newest-first exchange sort,
// the nine rows, the cursor and scrolling, HELP, RET and ESC.
#include <cstdio>

#include "directory/integrated_search.h"
#include "harness.h"
#include "message_spy.h"
#include "search_fixtures.h"

namespace pmk::test {
namespace {

std::vector<std::string> titles(const std::vector<MailIndexEntry>& results) {
  std::vector<std::string> out;
  for (const MailIndexEntry& r : results) out.push_back(trim_blanks(r.title));
  return out;
}

TEST(SortSearchResults, NewestFirstByTheExchangeSort) {
  struct Case {
    const char* what;
    std::vector<MailIndexEntry> results;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"dates, newest first",
       {result("R", "95/01/02", "10:00", "b"), result("R", "96/03/01", "10:00", "a"),
        result("S", "94/12/31", "10:00", "c")},
       {"a", "b", "c"}},
      {"the time decides between equal dates",
       {result("R", "96/03/01", "09:00", "late"), result("R", "96/03/01", "10:30", "early")},
       {"early", "late"}},
      // Equal keys are never swapped with each other; a newer mail swapped
      // past them leaves them in the order the exchange sort makes.
      {"equal date and time: the order the exchange sort leaves",
       {result("R", "96/03/01", "10:00", "A"), result("R", "96/03/01", "10:00", "B"),
        result("R", "96/05/01", "10:00", "C")},
       {"C", "B", "A"}},
      {"equal keys alone stay as they were",
       {result("R", "96/03/01", "10:00", "A"), result("S", "96/03/01", "10:00", "B"),
        result("R", "96/03/01", "10:00", "C")},
       {"A", "B", "C"}},
      {"year 00 is placed after 99",
       {result("R", "00/01/01", "10:00", "2000"), result("R", "99/12/31", "10:00", "1999"),
        result("R", "98/06/01", "10:00", "1998")},
       {"1999", "1998", "2000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MailIndexEntry> results = c.results;
    sort_search_results(results, static_cast<int>(results.size()));
    EXPECT_EQ(titles(results), c.order);
  }
}

// The table on a harness: results numbered so that result n (newest first)
// has the title "Tnn"; every key taken notes the row under the cursor.
struct Table {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  std::vector<MailIndexEntry> results;
  std::vector<int> cursor_rows;         // the highlighted text row at each key
  std::vector<std::string> first_rows;  // the title on text row 7 at each key
  int chosen = 0, status = -1;

  explicit Table(int count) {
    h.ctx.platform.front = &spy;
    // Stored oldest first, so that the sort has work to do.
    for (int n = count; n >= 1; --n) {
      char date[32], title[16];
      std::snprintf(date, sizeof date, "96/%02d/%02d", 12 - (n - 1) / 28, 28 - (n - 1) % 28);
      std::snprintf(title, sizeof title, "T%02d", n);
      results.push_back(result(n % 2 ? "R" : "S", date, "10:00", title));
    }
    spy.on_key = [this](const std::string&) {
      int row = 0;
      for (int r = 7; r <= 15; ++r)
        if (h.px(8 * 8 - 6, 20 * (r - 1) + 8) == 10) row = r;
      cursor_rows.push_back(row);
      first_rows.push_back(h.row(7, 50, 52));
    };
  }
  bool run(std::initializer_list<std::string_view> keys) {
    h.keys(keys);
    return h.run([&] { show_search_results(h.ctx, results, static_cast<int>(results.size()), chosen, status); });
  }
};

TEST(ShowSearchResults, FourResultsUseRowsSevenToTen) {
  Table t(4);
  ASSERT_TRUE(t.run({"DW", "DW", "DW", "DW", "DW", "RET"}));
  EXPECT_EQ(t.cursor_rows, (std::vector<int>{7, 8, 9, 10, 10, 10}));
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.chosen, 4);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    char title[16];
    std::snprintf(title, sizeof title, "T%02d", n);
    EXPECT_EQ(t.h.row(6 + n, 50, 52), title);
    EXPECT_EQ(t.h.row(6 + n, 3, 6), n % 2 ? "受信" : "送信");
    EXPECT_EQ(t.h.colour(6 + n, 3), n % 2 ? 9 : 13);
    EXPECT_EQ(t.h.row(6 + n, 24, 31), "ABC12345");
    EXPECT_EQ(t.h.row(6 + n, 33, 40), "山田太郎");
    EXPECT_EQ(t.h.colour(6 + n, 50), t.h.ctx.body_colour);
  }
  EXPECT_EQ(t.h.row(7, 8, 15), "96/12/28");
  EXPECT_EQ(t.h.row(7, 17, 21), "10:00");
  EXPECT_EQ(t.h.row(11, 2, 76), std::string(75, ' '));
  // RET marks the chosen row.
  EXPECT_EQ(t.h.px(8 * 8 - 6, 20 * 9 + 8), 13);
}

TEST(ShowSearchResults, TwelveResultsScroll) {
  Table t(12);
  // Eight DW to row 9, three more scroll until result 12 is on row 9, a
  // fourth changes nothing; then UP back to row 1 and three more scroll back
  // to result 1.
  ASSERT_TRUE(t.run({"DW", "DW", "DW", "DW", "DW", "DW", "DW", "DW", "DW", "DW", "DW", "DW", "UP",
                     "UP", "UP", "UP", "UP", "UP", "UP", "UP", "UP", "UP", "UP", "UP", "RET"}));
  std::vector<int> rows(t.cursor_rows.begin(), t.cursor_rows.end());
  EXPECT_EQ(rows, (std::vector<int>{7,  8,  9,  10, 11, 12, 13, 14, 15, 15, 15, 15, 15,
                                    14, 13, 12, 11, 10, 9,  8,  7,  7,  7,  7,  7}));
  EXPECT_EQ(t.first_rows, (std::vector<std::string>{"T01", "T01", "T01", "T01", "T01", "T01", "T01", "T01", "T01",
                                                    "T02", "T03", "T04", "T04", "T04", "T04", "T04", "T04", "T04",
                                                    "T04", "T04", "T04", "T03", "T02", "T01", "T01"}));
  EXPECT_EQ(t.h.row(15, 50, 52), "T09");
  EXPECT_EQ(t.chosen, 1);
}

TEST(ShowSearchResults, ChosenNumberCountsFromTheTop) {
  Table t(12);
  ASSERT_TRUE(t.run({"DW", "DW", "DW", "DW", "DW", "DW", "DW", "DW", "DW", "DW", "UP", "RET"}));
  // Top 3, cursor on row 8 of the table.
  EXPECT_EQ(t.chosen, 10);
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(trim_blanks(t.results[9].title), "T10");
}

TEST(ShowSearchResults, HelpShowsTheFileNameAndTheWholeTitle) {
  Table t(3);
  std::string long_title = SJ("会議の資料について第二回目の全員で確認を");  // 40 bytes
  t.results[1].title = long_title;  // the second stored becomes the second newest
  t.results[1].file_name = "MYMAIL.FIL";
  std::string help_screen;
  t.spy.on_key = [&, inner = t.spy.on_key](const std::string& k) {
    inner(k);
    if (t.cursor_rows.size() == 3) help_screen = t.h.dump();
  };
  ASSERT_TRUE(t.run({"DW", "HELP", "M", "RET"}));
  // The table cuts the title at 28 bytes, the details show all 40.
  EXPECT_EQ(t.h.row(8, 50, 77), "会議の資料について第二回目の");
  EXPECT_NE(help_screen.find("タイトル"), std::string::npos);
  EXPECT_NE(help_screen.find("会議の資料について第二回目の全員で確認を"), std::string::npos);
  EXPECT_NE(help_screen.find("MYMAIL.FIL"), std::string::npos);
  EXPECT_NE(help_screen.find("何かキーを押して下さい。"), std::string::npos);
  // The key after the details goes back to the guide and the same cursor.
  EXPECT_EQ(t.cursor_rows, (std::vector<int>{7, 8, 0, 8}));
  EXPECT_EQ(t.chosen, 2);
  EXPECT_EQ(t.h.row(17, 30, 46), "ﾘﾀｰﾝ ：メール表示");
  EXPECT_EQ(t.h.row(18, 30, 46), "HELP ：詳細情報　");
}

TEST(ShowSearchResults, EscClearsTheTableAndReturnsNine) {
  Table t(2);
  ASSERT_TRUE(t.run({"ESC"}));
  EXPECT_EQ(t.status, 9);
  for (int r = 5; r <= 18; ++r) EXPECT_EQ(t.h.row(r), std::string(80, ' ')) << "row " << r;
  EXPECT_EQ(t.h.px(100, 150), 8);
  EXPECT_EQ(t.h.px(0, 150), 15);
  EXPECT_EQ(t.h.px(639, 150), 15);
}

TEST(ShowSearchResults, CellsNeverShowHalfACharacter) {
  Table t(1);
  // A name cut by the index in the middle of a full-width character.
  t.results[0].name = std::string(SJ("山田太郎花子様様")).substr(0, 15);
  t.results[0].title = std::string(27, 'a') + SJ("日本");
  t.results[0].user_id = "ABC\r";  // control bytes show as blanks
  ASSERT_TRUE(t.run({"RET"}));
  EXPECT_EQ(t.h.row(7, 24, 31), "ABC     ");
  EXPECT_EQ(t.h.row(7, 33, 48), "山田太郎花子様  ");
  EXPECT_EQ(t.h.row(7, 50, 77), std::string(27, 'a') + " ");
}

}  // namespace
}  // namespace pmk::test
