/*
 * Reads ID.FIL into memory and answers look-ups from it. Each line is kept twice: as an entry with
 * its fields fitted to fixed widths, for display and comparison, and as the file held it, for a
 * later rewrite. A look-up reads the file afresh each time, and the other uses are handed to the
 * screen.
 */
#include "directory/id_directory.h"

#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk {

void read_id_directory(Context& ctx, IdDirectoryFile& directory) {
  directory = IdDirectoryFile{};
  int file = 0;
  // A missing file is created by the trap, and the open repeated once: a
  // directory where it cannot be created leaves the directory empty.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ctx.current_file_name = "ID.FIL";
    ctx.last_error = 0;
    if (open_file(ctx, kOpenRead, "ID.FIL", file) && ctx.last_error == 0) break;
    file = 0;
    if (ctx.last_error != kErrFileNotFound) return;
  }
  if (file == 0) return;
  std::string bytes, line;
  const bool read = read_whole_file(ctx, file, bytes);
  close_file(ctx, file);
  if (!read) return;
  size_t next = 0;
  // The count is tested first, so at 100 entries no further line is taken and next stays just
  // after the 100th, where beyond begins.
  while (static_cast<int>(directory.entries.size()) < kMaxUserIds && next_text_line(bytes, next, line)) {
    if (line.find_first_not_of(' ') == std::string::npos) continue;  // a blank line is no entry
    std::vector<size_t> starts;
    std::vector<std::string> fields = split_fields(line, &starts);
    IdDirectoryLine& kept = directory.lines.emplace_back();
    if (fields.size() > 3) {
      kept.further = line.substr(starts[3]);
      kept.has_further = true;
    }
    // A line with fewer than three fields gets empty ones. The further text is copied before this,
    // while the count still shows it.
    fields.resize(3);
    directory.entries.push_back({fit_width(fields[0], kUserIdWidth), fit_width(fields[1], kUserNameWidth),
                                 fit_width(fields[2], kUserRemarkWidth)});
    kept.fields = {fields[0], fields[1], fields[2]};
  }
  if (static_cast<int>(directory.entries.size()) == kMaxUserIds) directory.beyond = bytes.substr(next);
}

void read_id_directory(Context& ctx, std::vector<UserIdEntry>& entries) {
  IdDirectoryFile directory;
  read_id_directory(ctx, directory);
  entries = std::move(directory.entries);
}

bool look_up_user_id(const std::vector<UserIdEntry>& entries, std::string_view user_id, std::string& name) {
  name.clear();
  std::string wanted(user_id);
  // A shorter User-ID is padded to match the stored form; a longer one is not cut, so it matches
  // nothing.
  if (wanted.size() < kUserIdWidth) wanted.resize(kUserIdWidth, ' ');
  bool found = false;
  for (const UserIdEntry& e : entries) {
    if (e.user_id == wanted) {
      name = e.name;
      found = true;
    }
  }
  return found;
}

void id_directory(Context& ctx, std::string& user_id, std::string& name, IdDirectoryUse use, std::string& result) {
  if (use == IdDirectoryUse::look_up) {
    std::vector<UserIdEntry> entries;
    read_id_directory(ctx, entries);
    result = look_up_user_id(entries, user_id, name) ? "1" : "0";
    return;
  }
  run_id_directory_screen(ctx, use, user_id, name, result);
}

}  // namespace pmk
