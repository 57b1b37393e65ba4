// Mail files for the browsers' tests: send mails and received mails in the
// layout the program writes and the service delivers, and the list rows as
// the screen shows them.
#pragma once

#include <string>
#include <vector>

#include "harness.h"
#include "ui/platform/sjis.h"

namespace pmk::test {

// A send mail created on the date (YYYY-MM-DD), sent on sent_date unless
// that is empty; destination and subject lines only when given.
inline std::string send_mail(const std::string& date, const std::string& to, const std::string& subject,
                             const std::vector<std::string>& body, const std::string& sent_date = "") {
  std::string header = "#S " + date + "10:00:00";
  header += sent_date.empty() ? std::string(29, ' ') : " " + sent_date + "12:34:56" + std::string(10, ' ');
  std::string mail = header + "\r\n";
  if (!to.empty()) mail += SJ("ＴＯ：") + to + "\r\n";
  if (!subject.empty()) mail += SJ("ＳＵＢ：") + subject + "\r\n";
  for (const std::string& line : body) mail += line + "\r\n";
  return mail;
}

// A received mail as the service delivers it: the header line (name at
// column 5, User-ID at 23, date at 41, time at 50), the subject line (title
// at column 11), the text.
inline std::string received_mail(const std::string& name, const std::string& user_id, const std::string& date,
                                 const std::string& title, const std::vector<std::string>& body) {
  std::string mail =
      "0001" + fit_width(name, 16) + "  " + fit_width(user_id, 8) + std::string(10, ' ') + date + " 10:00 " + "1KB\r\n";
  mail += "Subject : " + title + "\r\n";
  for (const std::string& line : body) mail += line + "\r\n";
  return mail;
}

// Mails joined into a mail file: one ETX between each two.
inline std::string mail_file(const std::vector<std::string>& mails) {
  std::string file;
  for (size_t i = 0; i < mails.size(); ++i) file += (i ? "\x03" : "") + mails[i];
  return file;
}

// The cells of the list rows 1 to 9 as the screen shows them: one column
// (2 name, 19 User-ID, 28 date, 37 title) of the rows that hold an entry.
inline std::vector<std::string> list_column(const Harness& h, int column, int width) {
  std::vector<std::string> cells;
  for (int row = 6; row <= 14; ++row) {
    std::string cell = h.row(row, column, column + width - 1);
    if (cell == std::string(static_cast<size_t>(width), ' ')) continue;
    cells.push_back(cell);
  }
  return cells;
}

}  // namespace pmk::test
