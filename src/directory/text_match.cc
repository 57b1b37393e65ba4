#include "directory/text_match.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/platform/sjis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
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
  size_t most = 0;  // the longest folded text of a code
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
      t.most = std::max(t.most, f.size());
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
  t.pool.append(8, '\0');  // fold_sjis copies 8 bytes at a time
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
bool compose_mark(char* out, size_t size, uint32_t mark) {
  if (size < 3 || (static_cast<uint8_t>(out[size - 3]) & 0xF0) != 0xE0) return false;
  uint32_t base = decode_utf8_3(out + size - 3);
  for (const ComposeRow& r : kComposeRows) {
    if (r.base == base && r.mark == mark) {
      // The composed kana is a three-byte code point too.
      out[size - 3] = static_cast<char>(0xE0 | r.composed >> 12);
      out[size - 2] = static_cast<char>(0x80 | (r.composed >> 6 & 0x3F));
      out[size - 1] = static_cast<char>(0x80 | (r.composed & 0x3F));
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

// The most codes of each kind a key is compared with per place; a
// character with more has no key (the word is found by folding).
constexpr size_t kMaxKeySingles = 4, kMaxKeyLeads = 6;

// The folded text of a code, as fold_sjis gives it out of context.
std::string_view code_fold(uint32_t code, char& ascii) {
  if (code < 0x80) {
    ascii = code >= 'A' && code <= 'Z' ? static_cast<char>(code + 32) : static_cast<char>(code);
    return std::string_view(&ascii, 1);
  }
  return folded_of(fold_table(), code);
}

// Whether two-byte characters with this lead are frequent in Japanese text
// (symbols, hiragana and full-width letters, katakana, kanji): the range of
// the key's trails is compared too.  Other leads (Greek and Cyrillic, the
// extension rows with circled numbers and squared words) are rare enough to
// take with any trail.
bool common_lead(uint8_t lead) {
  return lead <= 0x83 || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA);
}

// Makes the key of a word without an anchor: of its characters, the one
// whose codes are compared at the least cost.
void choose_key(SearchWord& word) {
  static const std::string_view kLetterOrder = "etaoinshrdlcumwfgypbvkjxqz";  // the most frequent first
  std::vector<std::pair<double, size_t>> costs;
  std::string_view f = word.folded;
  int looked = 0;
  for (size_t i = 0; i < f.size() && looked < 16;) {
    uint32_t cp = next_utf8(f, i);
    if (cp == kVoicedMark || cp == kSemiVoicedMark || cp == kReplacement) continue;
    ++looked;
    // The codes whose folded text holds the character, or the base of a
    // composed kana (a sound mark after it gives the character).
    std::vector<std::string> held(1);
    append_utf8(held[0], cp);
    for (const ComposeRow& r : kComposeRows)
      if (r.composed == cp) append_utf8(held.emplace_back(), r.base);
    std::vector<bool> key(65536, false);
    std::string singles, leads, low, high;
    for (uint32_t code = 0; code < 65536; ++code) {
      char ascii = 0;
      std::string_view folded = code_fold(code, ascii);
      if (folded.empty() ||
          std::none_of(held.begin(), held.end(), [&](const std::string& h) { return folded.find(h) != folded.npos; }))
        continue;
      key[code] = true;
      if (code < 256) {
        singles += static_cast<char>(code);
        continue;
      }
      // Codes come in order: the first of a lead is its lowest trail.
      char lead = static_cast<char>(code >> 8), trail = static_cast<char>(code);
      bool common = common_lead(static_cast<uint8_t>(lead));
      if (leads.empty() || leads.back() != lead) {
        leads += lead;
        low += common ? trail : '\x40';
        high += '\xFC';
      }
      if (common) high.back() = trail;
    }
    if (singles.size() > kMaxKeySingles || leads.size() > kMaxKeyLeads || (singles.empty() && leads.empty())) continue;
    // The cost: the compares per place, and the places a wide range of
    // trails lets through; a little more for a frequent letter and for the
    // long vowel mark, which most katakana words hold.
    double cost = static_cast<double>(singles.size() + 3 * leads.size());
    for (size_t l = 0; l < leads.size(); ++l)
      if (common_lead(static_cast<uint8_t>(leads[l])))
        cost += static_cast<double>(static_cast<uint8_t>(high[l]) - static_cast<uint8_t>(low[l])) / 64;
    size_t rank = cp < 0x80 ? kLetterOrder.find(static_cast<char>(cp)) : std::string_view::npos;
    if (rank != std::string_view::npos) cost += static_cast<double>(kLetterOrder.size() - rank) / 32;
    if (cp == 0x30FC) cost += 0.5;
    costs.emplace_back(cost, word.keys.size());
    word.keys.push_back({std::move(key), singles, leads, low, high});
  }
  std::sort(costs.begin(), costs.end());
  std::vector<SearchKey> sorted;
  for (const auto& [cost, at] : costs) sorted.push_back(std::move(word.keys[at]));
  word.keys = std::move(sorted);
  word.keyed = !word.keys.empty();
  if (word.keyed) word.key = word.keys.front();
}

}  // namespace

// A byte that cannot lead ends a character, and the bytes that can lead
// after it pair up.  Yes when they run back to p[0] or very far (the
// folding decides then).
bool key_may_start_at(const char* p, size_t i) {
  size_t j = i;
  while (j > 0 && is_sjis_lead(static_cast<uint8_t>(p[j - 1]))) {
    if (i - j >= 64) return true;
    --j;
  }
  return j == 0 || (i - j) % 2 == 0;
}

namespace {

// Whether a code of the word's key is at p[i], as a whole character as far
// as p tells unless any_place; a lead needs its trail in p.
bool key_at(const char* p, size_t n, size_t i, const SearchWord& w, bool any_place) {
  uint8_t b = static_cast<uint8_t>(p[i]);
  size_t code = b;
  if (is_sjis_lead(b)) {
    if (i + 1 >= n) return false;
    uint8_t t = static_cast<uint8_t>(p[i + 1]);
    if (is_sjis_trail(t)) code = static_cast<size_t>(b) << 8 | t;
  }
  // A byte that cannot be a trail always starts a character.
  return w.key.codes[code] && (any_place || !is_sjis_trail(b) || key_may_start_at(p, i));
}

#if defined(__SSE2__)
struct KeyVectors {
  __m128i single[kMaxKeySingles], lead[kMaxKeyLeads], low[kMaxKeyLeads], high[kMaxKeyLeads];
};

// The key's places among 32 bytes from p[i] found by vectors: each single
// byte, and each lead whose next byte is in the range of its trails.  S
// and L (the numbers of singles and leads) are constants so that the
// compares are unrolled.  Returns the first place key_at confirms, or a
// place at most 32 bytes before n where the vectors stopped.
template <size_t S, size_t L>
size_t scan_key(const char* p, size_t n, const SearchWord& w, const KeyVectors& v, bool any_place) {
  auto places = [&](const char* q) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
    __m128i m = _mm_setzero_si128();
    [&]<size_t... s>(std::index_sequence<s...>) { ((m = _mm_or_si128(m, _mm_cmpeq_epi8(x, v.single[s]))), ...); }
    (std::make_index_sequence<S>{});
    [&]<size_t... l>(std::index_sequence<l...>) {
      ((m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(x, v.lead[l]),
                                          _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(y, v.low[l]), v.high[l]), y)))),
       ...);
    }
    (std::make_index_sequence<L>{});
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  };
  size_t i = 0;
  for (; i + 33 <= n; i += 32) {
    unsigned bits = places(p + i) | places(p + i + 16) << 16;
    while (bits) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(bits));
      if (key_at(p, n, at, w, any_place)) return at;
      bits &= bits - 1;
    }
  }
  return n;
}

using KeyScan = size_t (*)(const char*, size_t, const SearchWord&, const KeyVectors&, bool);

template <size_t S, size_t... L>
constexpr std::array<KeyScan, sizeof...(L)> key_scans_with(std::index_sequence<L...>) {
  return {&scan_key<S, L>...};
}
template <size_t... S>
constexpr std::array<std::array<KeyScan, kMaxKeyLeads + 1>, sizeof...(S)> key_scans(std::index_sequence<S...>) {
  return {key_scans_with<S>(std::make_index_sequence<kMaxKeyLeads + 1>{})...};
}
constexpr auto kKeyScans = key_scans(std::make_index_sequence<kMaxKeySingles + 1>{});

#if defined(__x86_64__) && defined(__GNUC__)
// The same with 32 places per vector, where the processor has AVX2 (the
// build is for every x86-64; the choice is made when the program runs).
#define PMK_KEY_AVX2 1
struct KeyVectors256 {
  __m256i single[kMaxKeySingles], lead[kMaxKeyLeads], low[kMaxKeyLeads], high[kMaxKeyLeads];
};

template <size_t... s>
__attribute__((target("avx2"))) inline __m256i key_singles_256([[maybe_unused]] __m256i x,
                                                               [[maybe_unused]] const KeyVectors256& v,
                                                               std::index_sequence<s...>) {
  __m256i m = _mm256_setzero_si256();
  ((m = _mm256_or_si256(m, _mm256_cmpeq_epi8(x, v.single[s]))), ...);
  return m;
}

template <size_t... l>
__attribute__((target("avx2"))) inline __m256i key_leads_256([[maybe_unused]] __m256i x, [[maybe_unused]] __m256i y,
                                                             [[maybe_unused]] const KeyVectors256& v,
                                                             std::index_sequence<l...>) {
  __m256i m = _mm256_setzero_si256();
  ((m = _mm256_or_si256(
        m, _mm256_and_si256(_mm256_cmpeq_epi8(x, v.lead[l]),
                            _mm256_cmpeq_epi8(_mm256_min_epu8(_mm256_max_epu8(y, v.low[l]), v.high[l]), y)))),
   ...);
  return m;
}

template <size_t S, size_t L>
__attribute__((target("avx2"))) size_t scan_key_256(const char* p, size_t n, const SearchWord& w,
                                                    const KeyVectors256& v, bool any_place) {
  for (size_t i = 0; i + 33 <= n; i += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
    __m256i m = _mm256_or_si256(key_singles_256(x, v, std::make_index_sequence<S>{}),
                                key_leads_256(x, y, v, std::make_index_sequence<L>{}));
    unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(m));
    while (bits) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(bits));
      if (key_at(p, n, at, w, any_place)) return at;
      bits &= bits - 1;
    }
  }
  return n;
}

using KeyScan256 = size_t (*)(const char*, size_t, const SearchWord&, const KeyVectors256&, bool);

template <size_t S, size_t... L>
constexpr std::array<KeyScan256, sizeof...(L)> key_scans_256_with(std::index_sequence<L...>) {
  return {&scan_key_256<S, L>...};
}
template <size_t... S>
constexpr std::array<std::array<KeyScan256, kMaxKeyLeads + 1>, sizeof...(S)> key_scans_256(std::index_sequence<S...>) {
  return {key_scans_256_with<S>(std::make_index_sequence<kMaxKeyLeads + 1>{})...};
}
constexpr auto kKeyScans256 = key_scans_256(std::make_index_sequence<kMaxKeySingles + 1>{});

__attribute__((target("avx2"))) size_t scan_key_as_chosen_256(const char* p, size_t n, const SearchWord& w,
                                                              bool any_place) {
  KeyVectors256 v;
  for (size_t s = 0; s < w.key.singles.size(); ++s) v.single[s] = _mm256_set1_epi8(w.key.singles[s]);
  for (size_t l = 0; l < w.key.leads.size(); ++l) {
    v.lead[l] = _mm256_set1_epi8(w.key.leads[l]);
    v.low[l] = _mm256_set1_epi8(w.key.low[l]);
    v.high[l] = _mm256_set1_epi8(w.key.high[l]);
  }
  return kKeyScans256[w.key.singles.size()][w.key.leads.size()](p, n, w, v, any_place);
}
#endif

// scan_key for the word's numbers of singles and leads; n when the vectors
// found nothing (the last 32 bytes are left to the caller).
size_t scan_key_as_chosen(const char* p, size_t n, const SearchWord& w, bool any_place) {
#if defined(PMK_KEY_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return scan_key_as_chosen_256(p, n, w, any_place);
#endif
  KeyVectors v;
  for (size_t s = 0; s < w.key.singles.size(); ++s) v.single[s] = _mm_set1_epi8(w.key.singles[s]);
  for (size_t l = 0; l < w.key.leads.size(); ++l) {
    v.lead[l] = _mm_set1_epi8(w.key.leads[l]);
    v.low[l] = _mm_set1_epi8(w.key.low[l]);
    v.high[l] = _mm_set1_epi8(w.key.high[l]);
  }
  return kKeyScans[w.key.singles.size()][w.key.leads.size()](p, n, w, v, any_place);
}
#endif

bool is_sound_mark(char c) { return c == '\xDE' || c == '\xDF'; }

// The word's own bytes and its spellings in half-width forms (ASCII letters
// in lower and upper case), and in full-width forms, as far as they fold to
// the word.  A spelling that begins with a sound mark is none: the mark may
// compose with the character before it.
void add_spellings(SearchWord& word) {
  // The word's characters: their codes and folded texts, and for a voiced
  // kana the folded text of its base and its mark.
  struct Char {
    std::string bytes, folded, base;
    char mark = 0;
    std::string single, wide;  // the first single byte and two-byte code that fold to `folded`
    std::string base_single;   // the same for `base`
  };
  std::vector<Char> chars;
  std::string_view s = word.sjis;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    uint32_t code = code_at(s, i, len);
    Char c;
    c.bytes = std::string(s.substr(i, len));
    i += len;
    char ascii = 0;
    c.folded = std::string(code_fold(code, ascii));
    for (const ComposeRow& r : kComposeRows) {
      std::string composed;
      append_utf8(composed, r.composed);
      if (composed != c.folded) continue;
      append_utf8(c.base, r.base);
      c.mark = r.mark == kVoicedMark ? '\xDE' : '\xDF';
      break;
    }
    chars.push_back(std::move(c));
  }
  for (uint32_t code = 0x20; code < 65536; ++code) {
    if (code >= 0x80 && code < 256 && !is_halfwidth_katakana(static_cast<uint8_t>(code))) continue;
    char ascii = 0;
    std::string_view f = code_fold(code, ascii);
    if (f.empty()) continue;
    std::string bytes;
    if (code >= 256) bytes += static_cast<char>(code >> 8);
    bytes += static_cast<char>(code);
    for (Char& c : chars) {
      if (f == c.folded) {
        std::string& slot = code < 256 ? c.single : c.wide;
        if (slot.empty()) slot = bytes;
      }
      if (code < 256 && !c.base.empty() && f == c.base && c.base_single.empty()) c.base_single = bytes;
    }
  }
  std::string half, upper, full;
  for (const Char& c : chars) {
    std::string h = !c.single.empty() ? c.single : !c.base_single.empty() ? c.base_single + c.mark : c.bytes;
    for (char& b : h)
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    half += h;
    for (char& b : h)
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    upper += h;
    full += !c.wide.empty() ? c.wide : c.bytes;
  }
  for (const std::string& v : {word.sjis, half, upper, full}) {
    if (v.empty() || is_sound_mark(v[0])) continue;
    if (std::find(word.spellings.begin(), word.spellings.end(), v) != word.spellings.end()) continue;
    std::string folded;
    fold_sjis(v, folded);
    if (folded == word.folded) word.spellings.push_back(v);
  }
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
  // Written through a pointer into room made first: no character folds to
  // more than t.most bytes, none to more than 3 per byte of the text but
  // for two-byte ones.
  size_t at = out.size();
  out.resize(at + s.size() * std::max<size_t>(3, (t.most + 1) / 2) + 8);
  char* o = out.data();
  for (size_t i = 0; i < s.size();) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      o[at++] = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b);
      ++i;
      continue;
    }
    size_t len = 0;
    std::string_view f = folded_of(t, code_at(s, i, len));
    i += len;
    if (f.size() == 3 && static_cast<uint8_t>(f[0]) == 0xE3 && static_cast<uint8_t>(f[1]) == 0x82 &&
        (static_cast<uint8_t>(f[2]) == 0x99 || static_cast<uint8_t>(f[2]) == 0x9A) &&
        compose_mark(o, at, decode_utf8_3(f.data())))
      continue;
    if (f.size() <= 8)
      std::memcpy(o + at, f.data(), 8);  // a fixed size: no call
    else
      std::memcpy(o + at, f.data(), f.size());
    at += f.size();
  }
  out.resize(at);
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
  word.sjis = sjis;
  add_spellings(word);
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
  if (word.anchor.empty()) choose_key(word);
  return true;
}

void fit_word(SearchWord& w, std::string_view sample) {
  std::vector<std::pair<size_t, std::string>> found;
  for (std::string& s : w.spellings) {
    size_t times = 0;
    for (size_t i = 0; i < sample.size(); i += s.size(), ++times) {
      i += find_bytes(sample.data() + i, sample.size() - i, s);
      if (i >= sample.size()) break;
    }
    found.emplace_back(times, std::move(s));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t k = 0; k < found.size(); ++k) w.spellings[k] = std::move(found[k].second);
  if (w.keys.size() < 2) return;
  size_t best = 0, fewest = SIZE_MAX;
  for (size_t k = 0; k < w.keys.size(); ++k) {
    w.key = w.keys[k];
    size_t places = 0;
    for (size_t i = 0; i < sample.size() && places < fewest; ++i, ++places) {
      i += find_candidate(sample.data() + i, sample.size() - i, w);
      if (i >= sample.size()) break;
    }
    if (places < fewest) {
      fewest = places;
      best = k;
    }
  }
  w.key = w.keys[best];
}

size_t candidate_width(const SearchWord& w) { return !w.anchor.empty() ? w.anchor.size() : 1; }

size_t find_candidate(const char* p, size_t n, const SearchWord& w, bool any_place) {
  if (!w.anchor.empty()) return find_bytes(p, n, w.anchor);
  if (!w.keyed) return 0;
  size_t i = 0;
#if defined(__SSE2__)
  i = scan_key_as_chosen(p, n, w, any_place);
  if (i < n) return i;
  i = n >= 32 ? n - 32 : 0;  // the places the vectors did not cover
#endif
  for (; i < n; ++i)
    if (key_at(p, n, i, w, any_place)) return i;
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

bool is_character_start(const char* p, size_t i) {
  // The bytes that can lead before p[i] pair up from the last one that
  // cannot (or from p[0]); after an odd run p[i] is the trail of the last,
  // unless it cannot be one.
  size_t j = i;
  while (j > 0 && is_sjis_lead(static_cast<uint8_t>(p[j - 1]))) --j;
  return (i - j) % 2 == 0 || !is_sjis_trail(static_cast<uint8_t>(p[i]));
}

bool text_has_word(std::string_view sjis, const SearchWord& word) {
  for (const std::string& own : word.spellings) {
    size_t at = find_bytes(sjis.data(), sjis.size(), own);
    // Only the first place is tried: a place inside a character sends the
    // text to the folding, which decides every case.
    if (at < sjis.size() && is_character_start(sjis.data(), at) &&
        (at + own.size() == sjis.size() || !is_sound_mark(sjis[at + own.size()])))
      return true;
  }
  // Every match holds the anchor.
  if (!word.anchor.empty() && find_bytes(sjis.data(), sjis.size(), word.anchor) == sjis.size()) return false;
  thread_local std::string folded;
  folded.clear();
  fold_sjis(sjis, folded);
  return find_bytes(folded.data(), folded.size(), word.folded) < folded.size();
}

bool folded_text_has_word(std::string_view sjis, const SearchWord& word) {
  FoldedMatcher m;
  start_matcher(m, word);
  return feed_matcher(m, sjis);
}

}  // namespace pmk
