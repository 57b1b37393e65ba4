// The search command: `posmikan search [options] [FILE...]` finds mails by
// words, sender and date in the registered mail files (or the files given)
// and prints them, newest first, as aligned text, tab-separated values, an
// mbox as the export writes it, or a count.  It only reads mail files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "directory/text_match.h"
#include "mail/mail_scan.h"

namespace pmk {

// The conditions a mail must meet.
struct SearchQuery {
  std::vector<std::string> user_ids;  // --from, upper case; empty: any
  int since = 0, until = 0;           // YYYYMMDD; 0: not given
  std::vector<SearchWord> words;      // --text
  bool any_word = false;              // --any: one word is enough
  bool include_deleted = false;
};

// A date option as YYYYMMDD: YYMMDD (two-digit years 80 to 99 are 19xx,
// 00 to 79 20xx) or YYYY-MM-DD; 0 when it is neither.
int parse_search_date(const std::string& text);
// The date of a received mail's header (YY?MM?DD) as YYYYMMDD; 0 when it
// holds no date.
int received_mail_date(std::string_view date);

// One mail found.
struct FoundMail {
  size_t file = 0;  // the index of its file in the list searched
  int64_t start = 1, stop = 1;
  char kind = 'R';
  bool deleted = false;
  int date = 0;           // YYYYMMDD, 0 unknown
  std::string time;       // hh:mm (Shift-JIS bytes of the header)
  std::string user_id;    // Shift-JIS, trimmed
  std::string name;       // Shift-JIS, trimmed
  std::string title;      // Shift-JIS, trimmed
  bool untitled = false;  // a send mail without subject: its title is shown, not searched
  size_t order = 0;       // the order in which it was found
};

// Searches one open mail file of the kind ('R' or 'S'); appends what
// matches to `found` (or only counts it when found is null).
void search_mail_file(FileWindow& w, char kind, size_t file, const SearchQuery& q, std::vector<FoundMail>* found,
                      size_t& count);

// Newest first: by date, then time; the later found first among equals,
// as the browsers' newest-first list puts the later mail of a day first.
void sort_found_mails(std::vector<FoundMail>& found);

// Returns the exit status: 0 something matched, 1 nothing did, 2 bad usage
// or no file could be searched.  Reports go to standard error.
int run_search_command(const std::vector<std::string>& args);

}  // namespace pmk
