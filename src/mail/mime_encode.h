// The Internet message forms the export writes: ISO-2022-JP text, base64
// and quoted-printable, RFC 2047 encoded words for unstructured text and for
// phrases (display names), folded header lines, and addresses built so that
// no name or destination can be read as another address.
//
// Encoded words are cut as the Japanese mailers of the time cut them and as
// the readers of today (GMime's among them, which joins the base64 of
// neighbouring words before decoding) read them: ASCII words stay plain
// text, every encoded word holds whole characters, and no word but the last
// of a run of encoded words ends in base64 padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pmk {

enum class ExportCharset { utf8, iso2022jp };

// UTF-8 to ISO-2022-JP (ASCII and JIS X 0208, as RFC 1468 has it): each
// character through its CP932 code, so the characters CP932 decodes to
// full-width forms ("〜" U+FF5E, "－" U+FF0D, "∥" U+2225, "￢" U+FFE2,
// "―" U+2015, "￠" U+FFE0, "￡" U+FFE1) are written as their JIS X 0208
// codes.  Every line ends in ASCII.  False when a character has no JIS X 0208
// code (the NEC and IBM extensions, half-width katakana, U+FFFD, ...); out
// then holds nothing useful.
bool utf8_to_iso2022jp(std::string_view utf8, std::string& out);

std::string base64(std::string_view bytes);

// Quoted-printable (RFC 2045) of a text with LF line ends: lines of at most
// 76 characters with soft breaks, "=" and every byte outside printable
// ASCII encoded, a blank before a line end encoded, and a line starting
// "From " written "=46rom " so no mailbox takes it for a separator.
std::string quoted_printable(std::string_view text);

// The length in bytes of the longest line (LF ends lines).
size_t longest_line(std::string_view text);

// A header field "Name: value" folded onto lines of at most 76 characters
// where the value allows it, lines joined by LF and ending in LF.  The
// value is unstructured text (a Subject): words that are not plain ASCII
// become encoded words in the charset, falling back to UTF-8 for a run
// that ISO-2022-JP cannot hold.
std::string text_field(std::string_view name, std::string_view utf8, ExportCharset charset);

// One piece of a structured header: literal text written as it is (an
// address, "<addr>", ":;", ","), or a phrase (a display name) written as
// atoms, a quoted-string or encoded words.  sep is the whitespace before
// the piece, where the field may be folded.
struct HeaderPiece {
  std::string sep;
  std::string text;
  bool phrase = false;
};
std::string structured_field(std::string_view name, const std::vector<HeaderPiece>& pieces, ExportCharset charset);

// RFC 5322 grammar checks on ASCII text.
bool is_dot_atom(std::string_view s);
bool is_addr_spec(std::string_view s);  // dot-atom "@" dot-atom, as written in mail

// A local part made of an identifier's own bytes: a dot-atom as it is;
// otherwise every byte that cannot stand there ("=" too, so that the form
// reads back one way) written as "=XX".  changed tells whether any was.
std::string local_part_of(std::string_view id, bool& changed);

// "addr" or "name <addr>" (the name maybe in double quotes) split into its
// name (UTF-8) and address; true when the address is an addr-spec.
bool split_mailbox(std::string_view text, std::string& name, std::string& addr);

// A mailbox: the name as a phrase, then "<addr>"; only "addr" when the
// name is empty.
std::vector<HeaderPiece> mailbox_pieces(std::string_view name_utf8, std::string_view addr);

// The destination of a send mail (UTF-8, as typed) as an address list.
// Items are separated by ",", "、", "，" (and its half-width form) or
// blanks.  An item holding "@" that is an address is taken as it is (a
// name typed before "<addr>" becomes its display name); an item that is a
// User-ID (a dot-atom) becomes USERID@domain; other text is kept as the
// name of an empty group ("text :;"), never as an address.  not_addresses
// counts such texts.  No item at all: "undisclosed-recipients:;".
std::vector<HeaderPiece> destination_pieces(std::string_view destination_utf8, std::string_view domain,
                                            size_t& not_addresses);

}  // namespace pmk
