// The list screen both mail-file browsers share: a mail file's undeleted
// mails as a sorted list, nine rows to a page under four heading boxes, a
// selection bar under the current row, and the commands both offer: another
// order, deleting with its question, the copy-target question and printing.
//
// The list is the file's index of positions and keys, sorted; a row's texts
// are read back from the file when the row is drawn or printed, and a list
// that no longer matches its file (a mail changed, deleted or moved under
// it) is indexed anew before it is drawn.  The list's pager holds the page:
// nine rows, text rows 6 to 14, with the bar on one of them.  What
// differs between the browsers (the headings, the header, the row colours,
// the command bar) follows from the list's kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "directory/mail_index.h"
#include "mail/mail_list_sort.h"
#include "shell/context.h"
#include "ui/list_pager.h"

namespace pmk {

enum class MailListKind { send, received };

constexpr int kMailListRows = 9;
constexpr int kFirstMailListRow = 6;

struct MailList {
  MailListKind kind = MailListKind::received;
  std::string file_name;
  MailPositions entries;
  DirectoryNamesHandle directory;  // send mail only: the addressees' names
  int unsent_count = 0;            // send mail only
  int order = kOrderDateDescending;
  ListPager page{.rows = kMailListRows};  // its count follows the entries at every index
  std::vector<std::string> commands;      // the command bar's items

  int count() const { return static_cast<int>(entries.size()); }
  // The entry under the bar; null on an empty list.
  const MailPosition* current() const;
};

// Indexes the list's file anew (the entries replaced, the pager's count
// with them) and sorts it in the list's order.  Returns the index builder's error code.
int index_mail_list(Context& ctx, MailList& list);

// The texts of entries first .. first + count - 1 (from 0) read back from
// the file into rows.  False when the file no longer holds one of them (its
// row is blank) or cannot be read: the list should be indexed again.
bool read_mail_list_rows(Context& ctx, const MailList& list, int first, int count, std::vector<MailIndexEntry>& rows);

// Whether the mail under the bar is still where the list has it in the
// file.  When it is not (the file changed under the list), the list is
// indexed anew and drawn from its first entry, and the caller does not
// open, copy or delete anything: that would be another mail's bytes.
bool current_mail_is_listed(Context& ctx, MailList& list);

// The whole list screen: frame, headings, prompt, command bar, header and
// the pager's page.
void draw_mail_list(Context& ctx, MailList& list);
// The rows of the pager's page, read back from the file.  A list its
// file no longer matches is indexed anew first (the page kept where it
// can be).
void write_mail_list_page(Context& ctx, MailList& list);
// The header counts and file name on row 3.
void write_mail_list_header(Context& ctx, const MailList& list);

// The selection loop: moves the bar with UP and DW, paging at the ends, and
// returns the key that ends it: "RET" or "HOME" (the bar then painted in
// colour 13), "ESC", or, with function_keys, "F1" and "F5".
std::string select_mail(Context& ctx, MailList& list, bool function_keys);

// "表示順変更(S)": the order bar; the list sorted in the chosen order (ESC
// keeps the order) and shown from its first entry.
void change_mail_list_order(Context& ctx, MailList& list);

// "削除(D)": the question, and on any key but ESC the current mail marked
// deleted and the list indexed and sorted again.  Either way the list is
// shown from its first entry.  True when a mail was deleted; a mail the file
// no longer holds where the list has it is not (the list is read anew).
bool delete_current_mail(Context& ctx, MailList& list);

// "印刷(P)": the list printed in its order; the selection goes on at the
// same entry.
void print_current_list(Context& ctx, const MailList& list);

}  // namespace pmk
