// Matching words in Shift-JIS text the way a reader means them: after
// Unicode NFKC and case folding on both sides, so that half-width "ﾒｰﾙ"
// finds "メール", "ＮＩＦＴＹ" finds "nifty" and "１０時" finds "10時".
//
// The text is decoded character by character from CP932 and each character
// is replaced by its folded form (UTF-8, from a table generated from
// Python's Unicode data by scripts/gen_text_fold_table.py); a kana followed
// by a half-width sound mark is composed as NFKC composes it.  A byte that
// is no character folds to U+FFFD, which no word holds.  A word is found in
// the folded text as UTF-8 bytes, so it can only match whole characters:
// the trail byte of one character and the lead byte of the next never make
// a match.  A line feed folds to itself and no word holds one, so a word
// never matches across a line break.
//
// Scanning every byte through the table would be slow on files of hundreds
// of megabytes.  A word therefore also gets a prefilter, the bytes that
// every place where it matches must hold, found with SIMD byte searches;
// only the lines where they occur are folded.  The first choice is an
// anchor: the Shift-JIS bytes of its longest run of characters that have
// one spelling only (every kanji, most kana and symbols: no other CP932
// character folds to them).  A word without such a character (ASCII letters
// and digits, katakana: each has a full-width or half-width twin) gets a key
// instead: one of its characters and every code whose folded text holds it
// (for "メ": "メ", "ﾒ" and "㍍"; for a composed kana such as "パ", also the
// codes of its base, which a sound mark may follow).  A place that holds
// one of those codes as a whole character is a candidate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pmk {

// Appends the folded form of Shift-JIS bytes to `out` (UTF-8).  A lead byte
// at the very end of `sjis` is folded as a byte that is no character;
// callers that feed text in pieces cut them at character starts.
void fold_sjis(std::string_view sjis, std::string& out);
// The length of the piece of `sjis` that ends at a character start: all of
// it, or all but a lead byte at its end.
size_t whole_characters(std::string_view sjis);

// A key: a character of a word and the codes whose folded text can give
// it (a single byte, or lead * 256 + trail).
struct SearchKey {
  std::vector<bool> codes;
  std::string singles;  // the single bytes among the codes
  // The leads of the two-byte codes, and for each the range of their
  // trails that is compared (the table decides within it).
  std::string leads, low, high;
};

// A word to look for, from the command line (UTF-8).
struct SearchWord {
  std::string text;    // as given
  std::string folded;  // folded UTF-8
  std::string sjis;    // its own Shift-JIS bytes
  // Spellings of the word that fold to it (its own bytes, in half-width and
  // full-width forms, ASCII letters in upper case): found at a character
  // start, each is a match without folding.
  std::vector<std::string> spellings;
  std::string anchor;  // Shift-JIS bytes every match holds; empty: none
  // The key of a word without an anchor, and the keys of its other
  // characters, cheapest first (fit_key takes the one that finds the
  // fewest places in a sample of the text).
  bool keyed = false;
  SearchKey key;
  std::vector<SearchKey> keys;
};

// Whether the word has a prefilter (an anchor or a key).
inline bool has_prefilter(const SearchWord& w) { return !w.anchor.empty() || w.keyed; }
// Fits the word to a sample of the text (the first block of a file), as
// which characters and spellings are frequent depends on the text: its key
// becomes the one of its keys that finds the fewest places, its spellings
// are tried the most frequent first.
void fit_word(SearchWord& w, std::string_view sample);
// The bytes a place found by find_candidate needs after it.
size_t candidate_width(const SearchWord& w);
// The first offset in p[0..n) where the word may match (its prefilter
// holds there), or n.  A place is only reported when candidate_width bytes
// from it are in p[0..n).  A key's code is taken only where it is a whole
// character as far as the bytes before it in p tell (from the last byte
// that cannot lead, see key_may_start_at), unless `any_place`.
size_t find_candidate(const char* p, size_t n, const SearchWord& w, bool any_place = false);
// Whether p[i] may start a character of a text decoded from a character
// start at or before the last byte before i that cannot lead: false only
// when it surely is a trail.
bool key_may_start_at(const char* p, size_t i);

// Folds a UTF-8 word; false with `error` when it is empty, not UTF-8 or
// holds a character that Shift-JIS cannot write (no mail file can hold it).
bool make_search_word(std::string_view utf8, SearchWord& word, std::string& error);

// The offset of the first occurrence of `needle` in p[0..n), or n.
size_t find_bytes(const char* p, size_t n, std::string_view needle);

// Folds a text given in pieces and tells whether the word occurs in it.
// The pieces must be cut at character starts (whole_characters); only a
// tail of the folded text is kept, so that memory stays bounded for lines
// of any length.
struct FoldedMatcher {
  const SearchWord* word = nullptr;
  std::string folded;
  bool found = false;
};
void start_matcher(FoldedMatcher& m, const SearchWord& word);
// Feeds the next piece; returns found (later pieces need not be fed).
bool feed_matcher(FoldedMatcher& m, std::string_view sjis);

// Whether the word occurs in a whole Shift-JIS text (a title, a line).
// One of the word's spellings found at a character start (and not followed
// by a sound mark, which could compose with its last kana) is a match
// without folding; otherwise the text is folded.
bool text_has_word(std::string_view sjis, const SearchWord& word);
// The same by folding the whole text, always (the reference the faster
// paths are checked against).
bool folded_text_has_word(std::string_view sjis, const SearchWord& word);
// Whether p[i] starts a character of a text that starts at p[0].
bool is_character_start(const char* p, size_t i);

}  // namespace pmk
