// The User-ID directory: the user's address book of at most 100 User-IDs,
// each with a name and a remark, kept in ID.FIL.
//
// ID.FIL is a text file of CR LF lines, one entry per line, three fields in
// double quotes separated by commas: User-ID, name, remark.  A missing
// ID.FIL is created empty by the error trap when it is first read.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "shell/context.h"

namespace pmk {

constexpr size_t kUserIdWidth = 45;
constexpr size_t kUserNameWidth = 16;
constexpr size_t kUserRemarkWidth = 20;
constexpr int kMaxUserIds = 100;

// One entry; every field blank-padded to its width and cut when longer.
struct UserIdEntry {
  std::string user_id;  // 45
  std::string name;     // 16
  std::string remark;   // 20
};

enum class IdDirectoryUse : int {
  pick = 1,     // browse and choose an entry
  manage = 2,   // browse, update, add and delete
  look_up = 3,  // no screen: the name of a given User-ID
};

// One entry's line of ID.FIL as the file held it: its three fields (the
// entry holds them cut to their widths) and the text of any fields after the
// third.
struct IdDirectoryLine {
  std::array<std::string, 3> fields;
  std::string further;  // the line from its fourth field on
  bool has_further = false;
};
// ID.FIL as read for the directory screen, which rewrites it: the entries,
// the line of each, and every byte after the line of the 100th entry.  A
// rewrite keeps a field longer than its width whole while it is not
// changed, the further fields as they were, and the bytes after the 100th
// entry's line after the entries it writes.
struct IdDirectoryFile {
  std::vector<UserIdEntry> entries;
  std::vector<IdDirectoryLine> lines;  // one per entry
  std::string beyond;
};

// Reads ID.FIL into `entries` (replacing them): at most 100 entries, each
// field taken as written and stored into its fixed width.  A blank line is
// no entry.  A missing file is created empty by the trap and read again.
void read_id_directory(Context& ctx, std::vector<UserIdEntry>& entries);
void read_id_directory(Context& ctx, IdDirectoryFile& file);

// The look-up on entries already read: the given User-ID, blank-padded to
// 45, compared exactly (case and blanks count) with every entry; the last
// equal entry wins.  True and its name when found; false and an empty name
// otherwise.
bool look_up_user_id(const std::vector<UserIdEntry>& entries, std::string_view user_id, std::string& name);

// The directory operation.  Look-up use: user_id is the input; result "1"
// and the entry's name (16 characters) when found, result "0" and an empty
// name otherwise.  Pick use: the screen; RET on an entry gives its User-ID
// (45 characters, blank-padded), its name (16) and result "RET"; ESC gives
// empty texts and "ESC".  Manage use: the screen with updating, adding and
// deleting; it ends only with ESC, as pick does.
void id_directory(Context& ctx, std::string& user_id, std::string& name, IdDirectoryUse use, std::string& result);

// The screen of the pick and manage uses (id_directory_screen.cc).
void run_id_directory_screen(Context& ctx, IdDirectoryUse use, std::string& user_id, std::string& name,
                             std::string& result);

}  // namespace pmk
