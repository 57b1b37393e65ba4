/*
 * Matches one argument at a time against the options the mail commands share. A parser returns
 * true once the argument is its own, even when the value is bad, so a caller must check error as
 * well as the result. The index is left on the last argument used.
 */
#include "mail/mail_command_options.h"

#include <algorithm>
#include <thread>

namespace pmk {

std::string upper_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool option_value(const std::vector<std::string>& args, size_t& i, const std::string& name, std::string& value,
                  std::string& error) {
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return true;
    }
    value = args[++i];
    return true;
  }
  // The equals sign is part of the match: --kind=R is taken, --kinds=R is not, and --kind= gives
  // an empty value.
  if (a.compare(0, name.size() + 1, name + "=") == 0) {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

bool parse_common_option(const std::vector<std::string>& args, size_t& i, CommonMailOptions& o, std::string& error) {
  std::string v;
  if (args[i] == "--include-deleted") {
    o.include_deleted = true;
  } else if (args[i] == "--quiet" || args[i] == "-q") {
    o.quiet = true;
  } else if (option_value(args, i, "--charset", v, error)) {
    // After a missing value v is empty and matches no charset; the error.empty() test then keeps
    // the earlier message.
    std::string c = upper_ascii(v);
    if (c == "UTF-8" || c == "UTF8")
      o.charset = ExportCharset::utf8;
    else if (c == "ISO-2022-JP")
      o.charset = ExportCharset::iso2022jp;
    else if (error.empty())
      error = "--charset is utf-8 or iso-2022-jp, not \"" + v + "\"";
  } else if (option_value(args, i, "--kind", v, error)) {
    std::string k = upper_ascii(v);
    if (k == "R" || k == "S")
      o.kind = k[0];
    else if (error.empty())
      error = "--kind is R or S, not \"" + v + "\"";
  } else if (option_value(args, i, "--output", v, error) || option_value(args, i, "-o", v, error)) {
    o.output = v;
  } else {
    return false;
  }
  return true;
}

bool parse_jobs_option(const std::vector<std::string>& args, size_t& i, unsigned& jobs, std::string& error) {
  std::string v;
  if (!option_value(args, i, "--jobs", v, error)) return false;
  if (!error.empty()) return true;
  // The length and digit tests run first, so std::stoi gets one or two digits and cannot throw: 08
  // gives 8, 100 is refused by length.
  if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos || std::stoi(v) < 1 ||
      std::stoi(v) > 64)
    error = "--jobs takes a number from 1 to 64, not \"" + v + "\"";
  else
    jobs = static_cast<unsigned>(std::stoi(v));
  return true;
}

// hardware_concurrency may return 0 when the count is unknown; the lower bound turns that into 1.
unsigned default_mail_jobs() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

}  // namespace pmk
