// Mail files and mail registers for the tests of the integrated search.
#pragma once

#include <string>
#include <vector>

#include "directory/mail_index.h"
#include "ui/platform/sjis.h"

namespace pmk::test {

// One received mail as the service delivers it: the header line (name at
// column 5, User-ID at 23, date at 41, time at 50), the subject line (title
// at 11) and a line of text.
inline std::string received_mail(const std::string& user_id, const std::string& date, const std::string& time,
                                 const std::string& title, const std::string& text = "text") {
  return "No.1" + fit_width(SJ("送り主"), 16) + "  " + fit_width(user_id, 8) + std::string(10, ' ') +
         fit_width(date, 8) + " " + fit_width(time, 5) + " x\r\n" + "Subject : " + title + "\r\n" + text + "\r\n";
}

// One send mail as the editor writes it: the "#S " line with the creation
// date (YYYY-MM-DD) and time, the destination line unless `to` is empty,
// the subject line and a line of text.
inline std::string send_mail(const std::string& date, const std::string& time, const std::string& to,
                             const std::string& title, const std::string& text = "text") {
  std::string mail = "#S " + date + time + std::string(29, ' ') + "\r\n";
  if (!to.empty()) mail += SJ("ＴＯ：") + to + "\r\n";
  return mail + SJ("ＳＵＢ：") + title + "\r\n" + text + "\r\n";
}

// Mails joined into a mail file: one ETX between two mails.
inline std::string mail_file(const std::vector<std::string>& mails) {
  std::string file;
  for (const std::string& m : mails) file += (file.empty() ? "" : "\x03") + m;
  return file;
}

// One line of MAILDIR.FIL.
inline std::string register_line(const std::string& name, const std::string& kind, int flag) {
  return "\"" + name + "\",\"" + kind + "\"," + std::to_string(flag) + ",\"\",\"\",\"\"\r\n";
}

// A result as the search keeps it, for the table's own tests.
inline MailIndexEntry result(const std::string& kind, const std::string& date, const std::string& time,
                             const std::string& title, const std::string& user_id = "ABC12345") {
  MailIndexEntry e;
  e.kind = kind;
  e.date = date;
  e.time = time;
  e.title = title;
  e.user_id = user_id;
  e.name = SJ("山田太郎");
  e.file_name = kind == "R" ? "RECMAIL.FIL" : "SNDMAIL.FIL";
  e.start_position = 1;
  return e;
}

}  // namespace pmk::test
