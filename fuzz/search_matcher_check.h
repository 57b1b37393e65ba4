// The word search over arbitrary bytes, for the index's fuzz target: the
// search of a file, as a received-mail and as a send-mail file (prefilters,
// block edges, the mail found around a place, the shorter way of a count)
// finds exactly the mails that folding each mail's title and text whole
// finds, at any block size; and the shortcuts of the matcher on a line
// agree with folding it.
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

inline std::vector<int64_t> searched_starts(const std::string& path, char kind, const SearchQuery& q, size_t block,
                                            bool count_only) {
  std::vector<int64_t> starts;
  FileWindow w;
  std::string error;
  if (!open_path_window(w, path, error, block)) return starts;
  std::vector<FoundMail> found;
  size_t count = 0;
  search_mail_file(w, kind, 0, q, count_only ? nullptr : &found, count);
  close_path_window(w);
  if (count_only) {
    starts.assign(count, 0);  // a count: only the number is compared
    return starts;
  }
  FUZZ_CHECK(count == found.size());
  for (const FoundMail& f : found) starts.push_back(f.start);
  return starts;
}

inline std::string_view without_line_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The oracle: every mail of the bytes in memory, its title and text folded
// whole (no prefilter, no shortcut).
inline std::vector<int64_t> folded_starts(std::string_view data, char kind, const SearchWord& word) {
  std::vector<int64_t> starts;
  MailSpan mail;
  const bool sub_ends_data = kind == 'S';
  for (bool more = mail_at(data, 0, sub_ends_data, mail); more; more = next_mail(data, mail, sub_ends_data, mail)) {
    if (mail.deleted) continue;
    std::string_view bytes = data.substr(mail.start, mail.end - mail.start);
    std::string title;
    bool titled = true;
    size_t body = 0;
    if (kind == 'R') {
      ReceivedLines lines = received_header_lines(bytes);
      title = trim_blanks(without_line_end(decode_received_header(lines.line1, lines.line2).title));
      body = lines.body;
    } else {
      SendHeader h = decode_send_header(bytes, body);
      titled = h.has_subject;
      title = trim_blanks(without_line_end(h.subject));
    }
    if ((titled && folded_text_has_word(title, word)) || folded_text_has_word(bytes.substr(body), word))
      starts.push_back(static_cast<int64_t>(mail.start) + 1);
  }
  return starts;
}

// The shortcuts against the folding, line by line and on pieces that start
// anywhere: the word's own bytes, the anchor, and the key's places (a line
// that holds the word holds a place the prefilter reports).
inline void check_line_paths(std::string_view bytes, const SearchWord& word, size_t shift) {
  for (size_t start = 0; start < bytes.size();) {
    size_t lf = std::min(bytes.find('\n', start), bytes.size());
    std::string_view line = bytes.substr(start, lf - start);
    bool has = folded_text_has_word(line, word);
    FUZZ_CHECK(text_has_word(line, word) == has);
    if (has && has_prefilter(word)) FUZZ_CHECK(find_candidate(line.data(), line.size(), word) < line.size());
    std::string_view piece = line.substr(std::min(line.size(), shift));
    FUZZ_CHECK(text_has_word(piece, word) == folded_text_has_word(piece, word));
    start = lf + 1;
  }
}

inline void check_search_matcher(const std::string& path, const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Words of each kind of prefilter (an anchor; a key of half-width and
  // full-width kana, of letters, of digits, of a composed kana; none), made
  // once, and a word of the input's own characters when they make one.
  static const std::vector<SearchWord> fixed = [] {
    std::vector<SearchWord> w;
    for (const char* text : {"例会", "ﾒｰﾙ", "メール", "nifty", "a", "ア", "ﾊﾟ", "バ", "ガイド", "１０", "ﾞ"}) {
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
  const size_t block = small_block(data, size);
  for (const SearchWord& word : words) {
    check_line_paths(bytes, word, size ? data[size - 1] % 8 : 0);
    SearchQuery q;
    q.words.push_back(word);
    for (char kind : {'R', 'S'}) {
      std::vector<int64_t> expected = folded_starts(bytes, kind, word);
      std::vector<int64_t> big = searched_starts(path, kind, q, kMailScanBlock, false);
      std::vector<int64_t> small = searched_starts(path, kind, q, block, false);
      FUZZ_CHECK(big == small);
      FUZZ_CHECK(big == expected);
      // A count takes a shorter way through a mail.
      FUZZ_CHECK(searched_starts(path, kind, q, block, true).size() == expected.size());
    }
  }
}

}  // namespace pmk::fuzz
