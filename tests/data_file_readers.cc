/*
 * Each adapter lets a reader fill a local vector, then copies the fields out in a fixed order that
 * callers compare by index; an ID entry carries no numbers, a mail register entry its search flag.
 */
#include "data_file_readers.h"

#include "directory/id_directory.h"
#include "directory/mail_register.h"

namespace pmk::test {

std::vector<DataFileEntry> id_directory_entries(Context& ctx) {
  std::vector<UserIdEntry> entries;
  read_id_directory(ctx, entries);
  std::vector<DataFileEntry> out;
  for (const UserIdEntry& e : entries) out.push_back({{e.user_id, e.name, e.remark}, {}});
  return out;
}

std::vector<DataFileEntry> mail_register_entries(Context& ctx) {
  std::vector<MailRegisterEntry> entries;
  read_mail_register(ctx, entries);
  std::vector<DataFileEntry> out;
  for (const MailRegisterEntry& e : entries) out.push_back({{e.file_name, e.kind, e.remark}, {e.search_flag}});
  return out;
}

}  // namespace pmk::test
