// The orders of the browsers' mail lists: by date, oldest or newest first,
// or by User-ID.
//
// Lists of up to 100 entries are sorted by an exchange sort: for each place
// i, every later entry j that belongs before entry i is exchanged with it.
// It is not stable, and the order it leaves among entries with equal keys is
// the one users of such lists have always seen.  The exchange sort takes
// quadratic time, so longer lists (an index holds every mail of a file) are
// sorted in O(n log n) by the same key, with equal keys in file order for
// the ascending orders and in reverse file order for newest first: the later
// mail of a day is the newer one.
#pragma once

#include <vector>

#include "directory/mail_index.h"

namespace pmk {

constexpr int kOrderDateAscending = 1;   // "日付昇順(A)"
constexpr int kOrderDateDescending = 2;  // "日付降順(D)"
constexpr int kOrderUserId = 3;          // "ＩＤ順(I)"

// The longest list sorted by the exchange sort.
constexpr size_t kExchangeSortLimit = 100;

// Sorts the list in place in the order (1, 2 or 3; any other leaves it).
// Dates and User-IDs compare as byte strings; the time of day takes no part.
void sort_mail_list(std::vector<MailIndexEntry>& list, int order);
// The same for a browser's list, by its packed keys (the same order).
void sort_mail_list(MailPositions& list, int order);

}  // namespace pmk
