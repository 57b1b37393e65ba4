// The three orders of the browsers' lists: the exchange sort on lists of up
// to 100 entries, checked against a plain transcription of its loops and
// against orders worked by hand at 100 and 101 entries, and the documented
// order of equal keys on longer lists.
#include "mail/mail_list_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace pmk {
namespace {

MailIndexEntry entry(std::string date, std::string user_id, int64_t start) {
  MailIndexEntry e = blank_mail_index_entry();
  e.date = date;
  e.user_id = user_id;
  e.start_position = start;
  return e;
}

std::vector<int64_t> starts(const std::vector<MailIndexEntry>& list) {
  std::vector<int64_t> s;
  for (const MailIndexEntry& e : list) s.push_back(e.start_position);
  return s;
}

// The exchange sort as it is written down: entries numbered from 1, for i =
// 1 to count - 1, for j = i + 1 to count, exchange i and j when the
// condition of the order holds.
void oracle_sort(std::vector<MailIndexEntry>& list, int order) {
  const int count = static_cast<int>(list.size());
  std::vector<MailIndexEntry> a(1);
  a.insert(a.end(), list.begin(), list.end());
  for (int i = 1; i <= count - 1; ++i) {
    for (int j = i + 1; j <= count; ++j) {
      bool exchange = false;
      if (order == 1) exchange = std::string(a[i].date.view()) > std::string(a[j].date.view());
      if (order == 2) exchange = std::string(a[i].date.view()) < std::string(a[j].date.view());
      if (order == 3) exchange = std::string(a[i].user_id.view()) > std::string(a[j].user_id.view());
      if (exchange) {
        MailIndexEntry t = a[i];
        a[i] = a[j];
        a[j] = t;
      }
    }
  }
  list.assign(a.begin() + 1, a.end());
}

// Random lists of few distinct dates and User-IDs (so most keys repeat),
// sorted once from file order and then again in each other order, as the
// browser sorts the list it holds.
TEST(SortMailList, UpTo100EntriesAsTheExchangeSort) {
  std::mt19937 rng(1993);
  const std::vector<std::string> dates = {"93-08-01", "93-08-02", "93-08-03", "94-01-01", "        ", "93/08/02"};
  const std::vector<std::string> ids = {"ABC00001", "ABC00002", "XYZ99999", "        ",
                                        "\x82\xa0"
                                        "abc"};
  for (int trial = 0; trial < 300; ++trial) {
    const size_t n = trial < 101 ? static_cast<size_t>(trial) : 1 + rng() % 100;
    std::vector<MailIndexEntry> list;
    for (size_t k = 0; k < n; ++k)
      list.push_back(entry(dates[rng() % dates.size()], ids[rng() % ids.size()], 1 + 100 * static_cast<int64_t>(k)));
    std::vector<MailIndexEntry> expected = list;
    for (int order : {2, 1, 3, 2, 3, 1}) {
      sort_mail_list(list, order);
      oracle_sort(expected, order);
      ASSERT_EQ(starts(list), starts(expected)) << "size " << n << ", order " << order;
    }
  }
}

// Worked by hand at the boundary, so that moving the limit or changing
// either sort's order of equal keys fails here (the random run above checks
// the sort against a copy of its own loops, which would change with it).
// The list: two mails of one day, then n - 2 mails of another.
//   Oldest first, the two first mails the newer: each pass i of the
//   exchange sort takes the next older mail to i, which pushes the pair one
//   place on and swaps it (2, 1) on odd passes, (1, 2) on even ones; the
//   last pass that moves it is n - 2.  So at 100: 3 .. 100, 1, 2; the
//   exchange sort at 101 would leave 3 .. 101, 2, 1, where the key-then-
//   file-order sort gives 3 .. 101, 1, 2.
//   Newest first, the two first mails the older: the same walk, so the
//   exchange sort gives 3 .. 100, 1, 2 at 100, where the other sort (later
//   mail of a day first) would give 100 .. 3, 2, 1; at 101 that is 101 .. 3,
//   2, 1.
TEST(SortMailList, HandWorkedOrdersAt100And101Entries) {
  auto run = [](size_t n, int order, const char* pair_date, const char* rest_date) {
    std::vector<MailIndexEntry> list;
    for (size_t k = 1; k <= n; ++k) list.push_back(entry(k <= 2 ? pair_date : rest_date, "", static_cast<int64_t>(k)));
    sort_mail_list(list, order);
    return starts(list);
  };
  auto up = [](int64_t from, int64_t to) {
    std::vector<int64_t> s;
    for (int64_t k = from; k <= to; ++k) s.push_back(k);
    return s;
  };
  auto down = [](int64_t from, int64_t to) {
    std::vector<int64_t> s;
    for (int64_t k = from; k >= to; --k) s.push_back(k);
    return s;
  };
  auto then = [](std::vector<int64_t> s, std::vector<int64_t> tail) {
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
  };
  EXPECT_EQ(run(100, kOrderDateAscending, "96/04/02", "96/04/01"), then(up(3, 100), {1, 2}));
  EXPECT_EQ(run(101, kOrderDateAscending, "96/04/02", "96/04/01"), then(up(3, 101), {1, 2}));
  EXPECT_EQ(run(100, kOrderDateDescending, "96/04/01", "96/04/02"), then(up(3, 100), {1, 2}));
  EXPECT_EQ(run(101, kOrderDateDescending, "96/04/01", "96/04/02"), then(down(101, 3), {2, 1}));
}

// Beyond 100 entries: by the key, equal keys in file order, except newest
// first, where the later mail of a day comes first.
TEST(SortMailList, LongerListsByKeyThenFileOrder) {
  std::mt19937 rng(7);
  const std::vector<std::string> dates = {"93-08-01", "93-08-02", "93-08-03"};
  const std::vector<std::string> ids = {"B", "A", "C"};
  for (size_t n : {101, 102, 5000}) {
    std::vector<MailIndexEntry> list;
    for (size_t k = 0; k < n; ++k)
      list.push_back(entry(dates[rng() % dates.size()], ids[rng() % ids.size()], 1 + 50 * static_cast<int64_t>(k)));
    for (int order : {1, 3, 2, 1}) {
      sort_mail_list(list, order);
      for (size_t k = 1; k < n; ++k) {
        const MailIndexEntry &a = list[k - 1], &b = list[k];
        std::string_view ka = order == 3 ? a.user_id.view() : a.date.view();
        std::string_view kb = order == 3 ? b.user_id.view() : b.date.view();
        if (order == 2) {
          ASSERT_TRUE(ka > kb || (ka == kb && a.start_position > b.start_position)) << "order 2 at " << k;
        } else {
          ASSERT_TRUE(ka < kb || (ka == kb && a.start_position < b.start_position)) << "order " << order << " at " << k;
        }
      }
    }
  }
}

TEST(SortMailList, SmallCases) {
  struct Case {
    const char* what;
    std::vector<std::string> dates;
    int order;
    std::vector<int64_t> starts;
  };
  const Case cases[] = {
      {"newest first", {"93-08-01", "93-08-03", "93-08-02"}, 2, {2, 3, 1}},
      {"oldest first", {"93-08-01", "93-08-03", "93-08-02"}, 1, {1, 3, 2}},
      // The exchange sort's own order of equal dates, not the file order a
      // stable sort would keep (4, 2, 3, 1).
      {"equal keys as the exchanges leave them", {"93-08-03", "93-08-02", "93-08-02", "93-08-01"}, 1, {4, 3, 2, 1}},
      {"an empty list", {}, 2, {}},
      {"an unknown order leaves the list", {"93-08-01", "93-08-03"}, 7, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MailIndexEntry> list;
    for (size_t k = 0; k < c.dates.size(); ++k) list.push_back(entry(c.dates[k], "", static_cast<int64_t>(k + 1)));
    sort_mail_list(list, c.order);
    EXPECT_EQ(starts(list), c.starts);
  }
}

}  // namespace
}  // namespace pmk
