// The options the mail subcommands share (`posmikan export`, and the
// commands that read mail files the same way): one parser, so that each
// option means the same in every command.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mail/mail_export.h"

namespace pmk {

struct CommonMailOptions {
  std::string output;                           // -o PATH, --output=PATH
  ExportCharset charset = ExportCharset::utf8;  // --charset=utf-8|iso-2022-jp
  char kind = 0;                                // --kind=R|S; 0: not given
  bool include_deleted = false;                 // --include-deleted
  bool quiet = false;                           // --quiet, -q: no progress line, no report
};

// "--name=value" or "--name value" at args[i] (i then moves to the value);
// false when args[i] is not that option.  A missing value sets error.
bool option_value(const std::vector<std::string>& args, size_t& i, const std::string& name, std::string& value,
                  std::string& error);

// Takes args[i] when it is one of the common options (i moves past a value
// given apart); false when it is none.  A bad value sets error.
bool parse_common_option(const std::vector<std::string>& args, size_t& i, CommonMailOptions& o, std::string& error);

// Takes args[i] when it is --jobs=N (N from 1 to 64, the threads a command
// converts mails on); false when it is not.  A bad value sets error.
bool parse_jobs_option(const std::vector<std::string>& args, size_t& i, unsigned& jobs, std::string& error);

// The threads a command converts mails on when --jobs does not say: the
// processors, at most 8 (past that, more threads made no command faster:
// they wait on the reading and writing, which stay on one, and on the
// kernel's locks of one directory).
unsigned default_mail_jobs();

// ASCII letters in upper case (option values are read in either case).
std::string upper_ascii(std::string text);

}  // namespace pmk
