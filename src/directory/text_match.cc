#include "directory/text_match.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "ui/platform/sjis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pmk {

namespace {

struct FoldRow {
  uint32_t code_point;
  const char* folded;
};
struct ComposeRow {
  uint32_t base, mark, composed;
};

#include "directory/text_fold_table.inc"

constexpr uint32_t kVoicedMark = 0x3099, kSemiVoicedMark = 0x309A;
constexpr uint32_t kReplacement = 0xFFFD;

// The folded form of every code: a single byte (0 to 255) or a two-byte
// character (lead * 256 + trail); each entry is the offset of its UTF-8 in
// the pool times 256 plus its length.
struct FoldTable {
  std::vector<uint32_t> entry;
  std::string pool;
};

std::string folded_code_point(uint32_t cp) {
  auto row = std::lower_bound(std::begin(kFoldRows), std::end(kFoldRows), cp,
                              [](const FoldRow& r, uint32_t c) { return r.code_point < c; });
  if (row != std::end(kFoldRows) && row->code_point == cp) return row->folded;
  std::string out;
  append_utf8(out, cp);
  return out;
}

FoldTable build_fold_table() {
  FoldTable t;
  t.entry.assign(65536, 0);
  std::unordered_map<uint32_t, uint32_t> at;  // code point -> entry
  auto add = [&](uint32_t code, uint32_t cp) {
    auto it = at.find(cp);
    if (it == at.end()) {
      std::string f = folded_code_point(cp);
      uint32_t e = static_cast<uint32_t>(t.pool.size()) << 8 | static_cast<uint32_t>(f.size());
      t.pool += f;
      it = at.emplace(cp, e).first;
    }
    t.entry[code] = it->second;
  };
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t cp = b < 0x80 ? b : sjis_single_to_codepoint(static_cast<uint8_t>(b));
    add(b, cp || b == 0 ? cp : kReplacement);
  }
  for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_sjis_lead(static_cast<uint8_t>(lead))) continue;
    for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
      if (!is_sjis_trail(static_cast<uint8_t>(trail))) continue;
      uint32_t cp = sjis_pair_to_codepoint(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      add(lead << 8 | trail, cp ? cp : kReplacement);
    }
  }
  return t;
}

const FoldTable& fold_table() {
  static const FoldTable table = build_fold_table();
  return table;
}

uint32_t decode_utf8_3(const char* p) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(p[0]) & 0x0F) << 12) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[1]) & 0x3F) << 6) |
         static_cast<uint32_t>(static_cast<uint8_t>(p[2]) & 0x3F);
}

// A sound mark after a kana that composes with it replaces the kana's last
// code point (both are three UTF-8 bytes); true when it did.
bool compose_mark(std::string& out, uint32_t mark) {
  if (out.size() < 3 || (static_cast<uint8_t>(out[out.size() - 3]) & 0xF0) != 0xE0) return false;
  uint32_t base = decode_utf8_3(out.data() + out.size() - 3);
  for (const ComposeRow& r : kComposeRows) {
    if (r.base == base && r.mark == mark) {
      out.resize(out.size() - 3);
      append_utf8(out, r.composed);
      return true;
    }
  }
  return false;
}

// The code of the character at s[i] and its length in bytes.
inline uint32_t code_at(std::string_view s, size_t i, size_t& len) {
  uint8_t b = static_cast<uint8_t>(s[i]);
  if (is_sjis_lead(b) && i + 1 < s.size() && is_sjis_trail(static_cast<uint8_t>(s[i + 1]))) {
    len = 2;
    return static_cast<uint32_t>(b) << 8 | static_cast<uint8_t>(s[i + 1]);
  }
  len = 1;
  return b;
}

std::string_view folded_of(const FoldTable& t, uint32_t code) {
  uint32_t e = t.entry[code];
  return std::string_view(t.pool.data() + (e >> 8), e & 0xFF);
}

// For each code point, how many codes fold to a text that holds it.
const std::unordered_map<uint32_t, int>& spellings() {
  static const std::unordered_map<uint32_t, int> counts = [] {
    std::unordered_map<uint32_t, int> c;
    const FoldTable& t = fold_table();
    std::vector<uint32_t> seen;
    for (uint32_t code = 0; code < 65536; ++code) {  // codes that are no character fold to nothing
      std::string_view f = folded_of(t, code);
      seen.clear();
      for (size_t i = 0; i < f.size();) {
        uint32_t cp = next_utf8(f, i);
        if (std::find(seen.begin(), seen.end(), cp) == seen.end()) seen.push_back(cp);
      }
      for (uint32_t cp : seen) ++c[cp];
    }
    for (const ComposeRow& r : kComposeRows) c[r.composed] += 2;  // also a kana and a mark
    return c;
  }();
  return counts;
}

// Whether the character (its Shift-JIS bytes) has one spelling only: it
// folds to one code point that nothing else folds to or holds.
bool single_spelling(std::string_view ch) {
  size_t len = 0;
  std::string_view f = folded_of(fold_table(), code_at(ch, 0, len));
  size_t i = 0;
  uint32_t cp = next_utf8(f, i);
  if (i != f.size() || cp == kReplacement || cp == kVoicedMark || cp == kSemiVoicedMark) return false;
  auto it = spellings().find(cp);
  return it != spellings().end() && it->second == 1;
}

}  // namespace

size_t whole_characters(std::string_view sjis) {
  // A byte that cannot lead ends a character (as a single byte or as a
  // trail).  After the last such byte comes a run of bytes that can lead;
  // since every lead byte is also a trail byte, they pair up from the run's
  // start, and an odd run leaves its last byte waiting for a trail.
  size_t n = sjis.size();
  size_t j = n;
  while (j > 0 && is_sjis_lead(static_cast<uint8_t>(sjis[j - 1]))) --j;
  return (n - j) % 2 == 1 ? n - 1 : n;
}

void fold_sjis(std::string_view s, std::string& out) {
  const FoldTable& t = fold_table();
  for (size_t i = 0; i < s.size();) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    size_t len = 0;
    std::string_view f = folded_of(t, code_at(s, i, len));
    i += len;
    if (f.size() == 3 && static_cast<uint8_t>(f[0]) == 0xE3 && static_cast<uint8_t>(f[1]) == 0x82 &&
        (static_cast<uint8_t>(f[2]) == 0x99 || static_cast<uint8_t>(f[2]) == 0x9A) &&
        compose_mark(out, decode_utf8_3(f.data())))
      continue;
    out.append(f);
  }
}

bool make_search_word(std::string_view utf8, SearchWord& word, std::string& error) {
  word = SearchWord{};
  word.text = std::string(utf8);
  std::string sjis;
  for (size_t i = 0; i < utf8.size();) {
    size_t at = i;
    uint32_t cp = next_utf8(utf8, i);
    if (i == at) ++i;
    bool ok = cp == kVoicedMark       ? (sjis += '\xDE', true)
              : cp == kSemiVoicedMark ? (sjis += '\xDF', true)
                                      : (cp != kReplacement && codepoint_to_sjis(cp, sjis));
    if (!ok || cp < 0x20) {
      error = "the word \"" + word.text + "\" holds a character that no Shift-JIS text can hold";
      return false;
    }
  }
  if (sjis.empty()) {
    error = "an empty word";
    return false;
  }
  fold_sjis(sjis, word.folded);
  // The anchor: the longest run of characters of one spelling.
  size_t best_start = 0, best_len = 0, run_start = 0;
  for (size_t i = 0; i <= sjis.size();) {
    size_t len = 1;
    bool single = false;
    if (i < sjis.size()) {
      code_at(sjis, i, len);
      single = single_spelling(std::string_view(sjis).substr(i, len));
    }
    if (!single) {
      if (i - run_start > best_len) {
        best_start = run_start;
        best_len = i - run_start;
      }
      run_start = i + len;
    }
    i += len;
  }
  word.anchor = sjis.substr(best_start, best_len);
  if (word.anchor.empty() &&
      std::all_of(word.folded.begin(), word.folded.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    // The ASCII prefilter: the word's bytes in either case, or a two-byte
    // character whose folded text holds one of its letters.
    const FoldTable& t = fold_table();
    word.wide.assign(65536, false);
    for (uint32_t code = 0x8100; code < 65536; ++code) {
      std::string_view f = folded_of(t, code);
      if (f.find_first_of(word.folded) == std::string_view::npos) continue;
      word.wide[code] = true;
      char lead = static_cast<char>(code >> 8);
      if (word.wide_leads.find(lead) == std::string::npos) word.wide_leads += lead;
      if (lead == '\x82') {
        word.low82 = std::min(word.low82, static_cast<uint8_t>(code));
        word.high82 = std::max(word.high82, static_cast<uint8_t>(code));
      }
    }
    // Many leads would make the prefilter slower than folding.
    word.ascii = word.wide_leads.size() <= 6;
  }
  return true;
}

namespace {

// A wide character of an ASCII word at p[0] (taken as a character start,
// as it is in a match): whether the text folded from it on can go on as
// the rest of the word from one of the word's letters in it.  Only the
// text after it is looked at, so a place the bytes at hand end too soon
// for is kept.
bool wide_may_match(const char* p, size_t n, const SearchWord& w) {
  const std::string& f = w.folded;
  size_t want = 2 * f.size() + 2;
  std::string_view raw(p, std::min(n, want));
  size_t whole = whole_characters(raw);
  bool cut = raw.size() < want || whole < raw.size();
  thread_local std::string folded;
  folded.clear();
  fold_sjis(raw.substr(0, 2), folded);
  size_t own = folded.size();  // the character's own folded text
  fold_sjis(raw.substr(2, whole - 2), folded);
  for (size_t s = 0; s < own; ++s) {
    for (size_t j = 0; j < f.size(); ++j) {
      if (folded[s] != f[j]) continue;
      size_t m = std::min(f.size() - j, folded.size() - s);
      if (std::memcmp(folded.data() + s, f.data() + j, m) == 0 && (m == f.size() - j || cut)) return true;
    }
  }
  return false;
}

}  // namespace

size_t candidate_width(const SearchWord& w) { return !w.anchor.empty() ? w.anchor.size() : w.folded.size(); }

size_t find_candidate(const char* p, size_t n, const SearchWord& w) {
  if (!w.anchor.empty()) return find_bytes(p, n, w.anchor);
  if (!w.ascii) return 0;
  const size_t k = candidate_width(w);
  const std::string& f = w.folded;
  const size_t len = f.size();
  if (n < k) return n;
  auto ascii_at = [&](size_t i) {
    for (size_t j = 0; j < len; ++j) {
      uint8_t b = static_cast<uint8_t>(p[i + j]);
      if ((b >= 'A' && b <= 'Z' ? b + 32 : b) != static_cast<uint8_t>(f[j])) return false;
    }
    return true;
  };
  auto wide_at = [&](size_t i) {
    return i + 1 < n && w.wide[static_cast<size_t>(static_cast<uint8_t>(p[i])) << 8 | static_cast<uint8_t>(p[i + 1])] &&
           wide_may_match(p + i, n - i, w);
  };
  size_t i = 0;
#if defined(__SSE2__)
  // Per 16 places: the first and last letter in either case (a letter's
  // bytes differ by 0x20), and a lead byte of a wide character (for 0x82,
  // the lead of hiragana too, only with a trail in the range of the wide
  // ones).
  auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  const __m128i vf = _mm_set1_epi8(f[0]), vl = _mm_set1_epi8(f[len - 1]);
  const __m128i cf = _mm_set1_epi8(letter(f[0]) ? 0x20 : 0), cl = _mm_set1_epi8(letter(f[len - 1]) ? 0x20 : 0);
  __m128i leads[6];
  int nleads = 0;
  bool has82 = false;
  for (char lead : w.wide_leads) {
    if (lead == '\x82')
      has82 = true;
    else
      leads[nleads++] = _mm_set1_epi8(lead);
  }
  const __m128i v82 = _mm_set1_epi8('\x82');
  __m128i trails[12];
  int ntrails = 0;
  if (has82) {
    for (size_t t = w.low82; t <= w.high82 && ntrails <= 12; ++t)
      if (w.wide[0x8200 | t]) {
        if (ntrails < 12) trails[ntrails] = _mm_set1_epi8(static_cast<char>(t));
        ++ntrails;
      }
    if (ntrails > 12) ntrails = 0;  // too many: the range of them
  }
  const __m128i lo = _mm_set1_epi8(static_cast<char>(w.low82)), hi = _mm_set1_epi8(static_cast<char>(w.high82));
  for (; i + 16 + std::max<size_t>(k, 2) - 1 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i xl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + len - 1));
    __m128i m = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, cf), vf), _mm_cmpeq_epi8(_mm_or_si128(xl, cl), vl));
    for (int l = 0; l < nleads; ++l) m = _mm_or_si128(m, _mm_cmpeq_epi8(x, leads[l]));
    if (has82) {
      // 0x82 is also the lead of hiragana and a trail of kanji: its trail
      // is compared with each wide one when they are few.
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
      __m128i trail;
      if (ntrails) {
        trail = _mm_cmpeq_epi8(y, trails[0]);
        for (int t = 1; t < ntrails; ++t) trail = _mm_or_si128(trail, _mm_cmpeq_epi8(y, trails[t]));
      } else {
        trail = _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(y, lo), hi), y);
      }
      m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(x, v82), trail));
    }
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m));
    while (bits) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(bits));
      if (ascii_at(at) || wide_at(at)) return at;
      bits &= bits - 1;
    }
  }
#endif
  for (; i + k <= n; ++i)
    if (ascii_at(i) || wide_at(i)) return i;
  return n;
}

size_t find_bytes(const char* p, size_t n, std::string_view needle) {
  size_t k = needle.size();
  if (k == 0) return 0;
  if (k > n) return n;
  if (k == 1) {
    const void* hit = std::memchr(p, needle[0], n);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : n;
  }
  size_t i = 0;
#if defined(__SSE2__)
  // The first and the last byte of the needle compared at 16 places at once;
  // the bytes between are compared only where both agree.
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[k - 1]);
  for (; i + k - 1 + 32 <= n; i += 32) {
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k - 1));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 + k - 1));
    unsigned m0 =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a0, first), _mm_cmpeq_epi8(b0, last))));
    unsigned m1 =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a1, first), _mm_cmpeq_epi8(b1, last))));
    unsigned m = m0 | (m1 << 16);
    while (m) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(m));
      if (std::memcmp(p + at + 1, needle.data() + 1, k - 2) == 0) return at;
      m &= m - 1;
    }
  }
#endif
  for (; i + k <= n; ++i)
    if (p[i] == needle[0] && std::memcmp(p + i, needle.data(), k) == 0) return i;
  return n;
}

void start_matcher(FoldedMatcher& m, const SearchWord& word) {
  m.word = &word;
  m.folded.clear();
  m.found = false;
}

bool feed_matcher(FoldedMatcher& m, std::string_view sjis) {
  if (m.found) return true;
  size_t from = m.folded.size();
  fold_sjis(sjis, m.folded);
  const std::string& w = m.word->folded;
  // Only the new text and the tail kept before it can hold a new match.
  size_t look = from >= w.size() ? from - w.size() : 0;
  if (m.folded.size() >= w.size() &&
      find_bytes(m.folded.data() + look, m.folded.size() - look, w) < m.folded.size() - look) {
    m.found = true;
    return true;
  }
  // Keep a tail as long as the word (and a whole code point, which a sound
  // mark may still compose with), cut at a code point's start.
  size_t keep = std::max<size_t>(w.size(), 4);
  if (m.folded.size() > 2 * keep + 4096) {
    size_t cut = m.folded.size() - keep;
    while (cut > 0 && (static_cast<uint8_t>(m.folded[cut]) & 0xC0) == 0x80) --cut;
    m.folded.erase(0, cut);
  }
  return false;
}

bool text_has_word(std::string_view sjis, const SearchWord& word) {
  FoldedMatcher m;
  start_matcher(m, word);
  return feed_matcher(m, sjis);
}

}  // namespace pmk
