// The word search over arbitrary bytes, for the index's fuzz target: the
// search of a file (prefilters, block edges, the mail found around a place)
// finds exactly the mails that folding each mail's title and text whole
// finds, at any block size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "directory/search_command.h"
#include "directory/text_match.h"
#include "fuzz_support.h"
#include "mail/mail_layout.h"
#include "mail/mail_scan.h"
#include "ui/platform/sjis.h"

namespace pmk::fuzz {

inline std::vector<int64_t> searched_starts(const std::string& path, const SearchQuery& q, size_t block) {
  std::vector<int64_t> starts;
  FileWindow w;
  std::string error;
  if (!open_path_window(w, path, error, block)) return starts;
  std::vector<FoundMail> found;
  size_t count = 0;
  search_mail_file(w, 'R', 0, q, &found, count);
  close_path_window(w);
  FUZZ_CHECK(count == found.size());
  for (const FoundMail& f : found) starts.push_back(f.start);
  return starts;
}

// The oracle: every mail of the bytes in memory, its title and text folded whole.
inline std::vector<int64_t> folded_starts(std::string_view data, const SearchWord& word) {
  std::vector<int64_t> starts;
  MailSpan mail;
  for (bool more = mail_at(data, 0, false, mail); more; more = next_mail(data, mail, false, mail)) {
    if (mail.deleted) continue;
    std::string_view bytes = data.substr(mail.start, mail.end - mail.start);
    ReceivedLines lines = received_header_lines(bytes);
    std::string_view title = decode_received_header(lines.line1, lines.line2).title;
    while (!title.empty() && (title.back() == '\r' || title.back() == '\n')) title.remove_suffix(1);
    if (folded_text_has_word(trim_blanks(title), word) || folded_text_has_word(bytes.substr(lines.body), word))
      starts.push_back(static_cast<int64_t>(mail.start) + 1);
  }
  return starts;
}

inline void check_search_matcher(const std::string& path, const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Words of each kind of prefilter (an anchor, none, ASCII), made once,
  // and a word of the input's own characters when they make one.
  static const std::vector<SearchWord> fixed = [] {
    std::vector<SearchWord> w;
    for (const char* text : {"例会", "ﾒｰﾙ", "nifty", "a", "ア"}) {
      SearchWord word;
      std::string error;
      if (make_search_word(text, word, error)) w.push_back(word);
    }
    return w;
  }();
  std::vector<SearchWord> words = fixed;
  if (size > 4) {
    SearchWord word;
    std::string error;
    std::string own = to_utf8(bytes.substr(size / 2, 1 + data[0] % 4));
    if (own.find('?') == std::string::npos && make_search_word(own, word, error)) words.push_back(word);
  }
  for (const SearchWord& word : words) {
    SearchQuery q;
    q.words.push_back(word);
    std::vector<int64_t> expected = folded_starts(bytes, word);
    std::vector<int64_t> big = searched_starts(path, q, kMailScanBlock);
    std::vector<int64_t> small = searched_starts(path, q, small_block(data, size));
    FUZZ_CHECK(big == small);
    FUZZ_CHECK(big == expected);
  }
}

}  // namespace pmk::fuzz
