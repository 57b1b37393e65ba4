#include "mail/mail_list_sort.h"

#include <algorithm>
#include <utility>

namespace pmk {

namespace {

// Whether entry a belongs after entry b in the order.
bool belongs_after(const MailIndexEntry& a, const MailIndexEntry& b, int order) {
  switch (order) {
    case kOrderDateAscending:
      return a.date.view() > b.date.view();
    case kOrderDateDescending:
      return a.date.view() < b.date.view();
    default:
      return a.user_id.view() > b.user_id.view();
  }
}

void exchange_sort(std::vector<MailIndexEntry>& list, int order) {
  for (size_t i = 0; i + 1 < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j)
      if (belongs_after(list[i], list[j], order)) std::swap(list[i], list[j]);
}

// The key, then the file order (start positions grow through the file),
// reversed for newest first.
void fast_sort(std::vector<MailIndexEntry>& list, int order) {
  std::sort(list.begin(), list.end(), [order](const MailIndexEntry& a, const MailIndexEntry& b) {
    if (belongs_after(b, a, order)) return true;
    if (belongs_after(a, b, order)) return false;
    return order == kOrderDateDescending ? a.start_position > b.start_position : a.start_position < b.start_position;
  });
}

}  // namespace

void sort_mail_list(std::vector<MailIndexEntry>& list, int order) {
  if (order != kOrderDateAscending && order != kOrderDateDescending && order != kOrderUserId) return;
  if (list.size() <= kExchangeSortLimit) {
    exchange_sort(list, order);
  } else {
    fast_sort(list, order);
  }
}

}  // namespace pmk
