#include "mail/mail_list_sort.h"

#include <algorithm>
#include <utility>

namespace pmk {

namespace {

// The keys of an entry: the 8 bytes of its field as a big-endian number, so
// that keys compare as the fields do as byte strings.
uint64_t date_key(const MailIndexEntry& e) { return pack_field_key(e.date.view()); }
uint64_t user_id_key(const MailIndexEntry& e) { return pack_field_key(e.user_id.view()); }
uint64_t date_key(const MailPosition& e) { return e.date_key; }
uint64_t user_id_key(const MailPosition& e) { return e.user_id_key; }

// Whether entry a belongs after entry b in the order.
template <typename Entry>
bool belongs_after(const Entry& a, const Entry& b, int order) {
  switch (order) {
    case kOrderDateAscending:
      return date_key(a) > date_key(b);
    case kOrderDateDescending:
      return date_key(a) < date_key(b);
    default:
      return user_id_key(a) > user_id_key(b);
  }
}

template <typename Entry>
void exchange_sort(Entry* list, size_t count, int order) {
  for (size_t i = 0; i + 1 < count; ++i)
    for (size_t j = i + 1; j < count; ++j)
      if (belongs_after(list[i], list[j], order)) std::swap(list[i], list[j]);
}

// The key, then the file order (start positions grow through the file),
// reversed for newest first.
template <typename Entry>
void fast_sort(Entry* list, size_t count, int order) {
  std::sort(list, list + count, [order](const Entry& a, const Entry& b) {
    if (belongs_after(b, a, order)) return true;
    if (belongs_after(a, b, order)) return false;
    return order == kOrderDateDescending ? a.start_position > b.start_position : a.start_position < b.start_position;
  });
}

template <typename Entry>
void sort_entries(Entry* list, size_t count, int order) {
  if (order != kOrderDateAscending && order != kOrderDateDescending && order != kOrderUserId) return;
  if (count <= kExchangeSortLimit) {
    exchange_sort(list, count, order);
  } else {
    fast_sort(list, count, order);
  }
}

}  // namespace

void sort_mail_list(std::vector<MailIndexEntry>& list, int order) { sort_entries(list.data(), list.size(), order); }

void sort_mail_list(MailPositions& list, int order) { sort_entries(list.begin(), list.size(), order); }

}  // namespace pmk
