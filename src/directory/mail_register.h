// The mail register: the user's list of up to 12 mail files, each marked as
// a received-mail ("R") or send-mail ("S") file, with a search flag and a
// remark, kept in MAILDIR.FIL.
//
// MAILDIR.FIL is a text file of CR LF lines, one entry per line, six
// comma-separated fields: file name, kind, search flag (a bare number),
// remark and two fields that are always empty.  A missing MAILDIR.FIL is
// created by the error trap with the two default entries (message 35).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace pmk {

constexpr int kMailRegisterSlots = 12;
constexpr size_t kRegisterNameWidth = 20;
constexpr size_t kRegisterRemarkWidth = 30;

// One slot; texts blank-padded to their widths (a name of 20 blanks is an
// empty slot).
struct MailRegisterEntry {
  std::string file_name;  // 20
  std::string kind;       // 1: "R", "S" or " "
  int search_flag = 0;    // 1 = searched by the integrated search
  std::string remark;     // 30
};

// One line of MAILDIR.FIL as the file held it: its three texts (the slot
// holds them cut to their widths) and the text of its fields after the
// fourth.
struct MailRegisterLine {
  std::string file_name, kind, remark;
  std::string further;  // the line from its fifth field on
  bool has_further = false;
};
// MAILDIR.FIL as read for the editor, which rewrites it: the slots, the
// line of each, and every byte after the 12th line.
struct MailRegisterFile {
  std::vector<MailRegisterEntry> entries;
  std::vector<MailRegisterLine> lines;  // one per entry
  std::string beyond;
};

// One line of MAILDIR.FIL (without its line end) as an entry, each text
// stored into its fixed width; missing fields are empty.
MailRegisterEntry parse_mail_register_line(std::string_view line);

// The kind ("R" or "S") the register gives a file, from MAILDIR.FIL's
// bytes: the first entry whose name, without its trailing blanks, is the
// file's name in either case.  0 when none has that name and a kind.
char registered_kind_of(std::string_view register_bytes, std::string_view file_name);

// Reads MAILDIR.FIL into `entries` (replacing them): at most 12 lines, in
// file order, each text stored into its fixed width.  A missing file is
// created with the defaults by the trap and read again.
void read_mail_register(Context& ctx, std::vector<MailRegisterEntry>& entries);
void read_mail_register(Context& ctx, MailRegisterFile& file);

// MAILDIR.FIL as the editor writes it: exactly 12 lines, slot 1 first (slots
// missing from `slots` count as empty).  An empty slot (a name of blanks) is
// 20 blanks, a blank kind, flag 0 and 30 blanks; any other slot its values
// at full width and two empty fields.  A double quote, which a quoted field
// cannot hold, is written as a blank.  With the file as it was read, nothing
// the editor did not change is lost: a text longer than its width stays
// whole while it is not changed, a line's fields after the fourth stay as
// they were (in place of the two empty ones), and the bytes after the 12th
// line follow the 12 lines written.
std::string format_mail_register(const std::vector<MailRegisterEntry>& slots,
                                 const MailRegisterFile* as_read = nullptr);

// The register editor, item 2 of the settings menu: the 12 slots with their
// four fields; saved with "保存(W)" or RET through the last field of slot 12,
// discarded with ESC.
void edit_mail_register(Context& ctx);

// The register picker behind the HELP key of the file-name questions: a
// pop-up list of the registered files of one kind ("R" or "S").  Picked:
// file_name is the entry's 20-character name, status "0".  ESC: file_name
// empty, status "ESC".  No entry of the kind: nothing shown, neither output
// touched.  The screen under the pop-up is given back exactly.
void pick_mail_file(Context& ctx, std::string_view kind, std::string& file_name, std::string& status);

}  // namespace pmk
