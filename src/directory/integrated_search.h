// The integrated search: the mails of every registered mail file whose
// search flag is 1, found by User-ID and date range, listed newest first.
//
// The user fills in the conditions (User-IDs, a first and a last date), the
// search reads the whole mail register and scans each searched file through
// one scratch index, one file after the other, keeping at most 300 matching
// mails; it shows how many mails it looked at and how many match, and on
// request lists the matches (show_search_results), from which any mail can
// be read in the viewer.  Nothing is written: mail files that are missing or
// cannot be read give no mails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "directory/mail_index.h"
#include "shell/context.h"

namespace pmk {

constexpr size_t kSearchUserIdsWidth = 45;
constexpr int kMaxSearchResults = 300;

struct SearchConditions {
  // Blank-padded to 45; all blanks means every User-ID.  Several IDs follow
  // each other, separated by commas.
  std::string user_ids = std::string(kSearchUserIdsWidth, ' ');
  // YYMMDD (940701 is 1994-07-01); 0 means not given.
  int32_t first_date = 0;
  int32_t last_date = 0;
};

// The date of an index entry as a number YYMMDD: characters 1-2, 4-5 and
// 7-8 of it, read as a decimal number (0 for a blank date).
int32_t mail_date_value(std::string_view date);

// Whether one indexed mail matches: its User-ID, as its 8 characters with
// their trailing blanks, occurs anywhere in the 45-character condition (or
// the condition is all blanks), and first date <= its date value <= last
// date (a last date of 0 standing for 99999999).
bool mail_matches(const SearchConditions& conditions, const MailIndexEntry& mail);

// Scans every register entry whose search flag is 1, in register order and
// file order: "R" files with the received-mail index, any other kind with the
// send-mail index.  total counts every mail of every searched file;
// results (replaced) holds the first 300 matches, each with its register
// kind and file name and its date as "YY/MM/DD"; matches is their number.
void search_mail_files(Context& ctx, const SearchConditions& conditions, std::vector<MailIndexEntry>& results,
                       int& total, int& matches);

// Item 4 of the local menu.
void integrated_search(Context& ctx);

// Sorts the first count results newest first by date, then time (compared
// as bytes), by an exchange sort: equal keys keep the order it leaves them.
void sort_search_results(std::vector<MailIndexEntry>& results, int count);

// The result table under the heading integrated_search draws: nine rows,
// a cursor, HELP for the file name and the whole title.  The results are
// sorted in place first.  RET: chosen is the number of the result (from 1),
// status 0.  ESC: status 9, the table area cleared.
void show_search_results(Context& ctx, std::vector<MailIndexEntry>& results, int count, int& chosen, int& status);

}  // namespace pmk
