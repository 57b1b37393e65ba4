// The export command line: `posmikan export [options] FILE...` writes the
// mails of received-mail and send-mail files to an mbox or a Maildir;
// `posmikan export --log LOG.FIL` writes the traffic log as UTF-8 text.  It
// runs without a terminal or a line and never changes the files it reads.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mail/mail_export.h"
#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

struct ExportOptions {
  ExportSettings settings;
  bool maildir = false;
  bool log = false;
  char kind = 0;  // 'R', 'S', or 0: from the register or the content
  std::string output;
  std::vector<std::string> files;
};

void print_export_usage() {
  std::printf(
      "usage: posmikan export [options] FILE...\n"
      "       posmikan export --log [-o PATH] LOG.FIL\n"
      "\n"
      "Writes the mails of received-mail and send-mail files as a mailbox that any\n"
      "mail client reads, with the Japanese text converted from Shift-JIS.\n"
      "\n"
      "  --format=mbox|maildir      mbox (mboxrd; the default) or Maildir\n"
      "  -o PATH, --output=PATH     the mbox file (default: standard output) or the\n"
      "                             Maildir directory (required; created with cur/new/tmp)\n"
      "  --charset=utf-8|iso-2022-jp  the charset of bodies and headers (default utf-8)\n"
      "  --kind=R|S                 the files' kind (default: the mail register, else\n"
      "                             the content: \"#S \" headers mean send mail)\n"
      "  --domain=DOMAIN            the domain of User-ID addresses (default niftyserve.or.jp)\n"
      "  --from=ADDRESS             the From: address of send mails (default none)\n"
      "  --include-deleted          take deleted mails too, flagged as deleted\n"
      "  --log                      export the traffic log as UTF-8 text instead\n"
      "  --help                     show this help\n");
}

bool read_whole_file(const std::string& path, std::string& bytes, std::string& error) {
  // An append that was killed left the first part of a mail and its
  // journal: the file is put back first, and not exported as it is when
  // that is refused (the cut mail would pass for a whole one).
  if (int err = recover_interrupted_append(path); err != 0) {
    error = path + ": a mail cut off by an interrupted append cannot be taken back: " + std::strerror(err);
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    ::close(fd);
    return false;
  }
  bytes.clear();
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool write_whole_file(const std::string& path, std::string_view bytes, std::string& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  int err = 0;
  if (!write_all_bytes(fd, bytes, err)) {
    error = path + ": " + std::strerror(err);
    ::close(fd);
    return false;
  }
  if (::fsync(fd) != 0 && errno != EINVAL) {
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The kind the mail register gives a file ('R', 'S'), or 0 when it is not
// registered (or the register cannot be read: it is never created here).
char registered_kind(const std::string& file) {
  std::string bytes, error;
  if (!read_whole_file("MAILDIR.FIL", bytes, error)) return 0;
  std::istringstream in(bytes);
  std::string line;
  std::string wanted = upper(file);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields = split_fields(line);
    if (fields.size() < 2) continue;
    if (upper(trim_blanks(fields[0])) != wanted) continue;
    std::string kind = trim_blanks(fields[1]);
    if (kind == "R" || kind == "S") return kind[0];
  }
  return 0;
}

// "--name=value" or "--name value"; false when this is not the option.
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
  if (a.compare(0, name.size() + 1, name + "=") == 0) {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

// 0 parsed, 1 help printed, 2 bad usage (error set).
int parse_export_options(const std::vector<std::string>& args, ExportOptions& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    if (a == "--help" || a == "-h") {
      print_export_usage();
      return 1;
    } else if (a == "--include-deleted") {
      o.settings.include_deleted = true;
    } else if (a == "--log") {
      o.log = true;
    } else if (option_value(args, i, "--format", v, error)) {
      if (v == "mbox")
        o.maildir = false;
      else if (v == "maildir")
        o.maildir = true;
      else if (error.empty())
        error = "--format is mbox or maildir, not \"" + v + "\"";
    } else if (option_value(args, i, "--charset", v, error)) {
      std::string c = upper(v);
      if (c == "UTF-8" || c == "UTF8")
        o.settings.charset = ExportCharset::utf8;
      else if (c == "ISO-2022-JP")
        o.settings.charset = ExportCharset::iso2022jp;
      else if (error.empty())
        error = "--charset is utf-8 or iso-2022-jp, not \"" + v + "\"";
    } else if (option_value(args, i, "--kind", v, error)) {
      std::string k = upper(v);
      if (k == "R" || k == "S")
        o.kind = k[0];
      else if (error.empty())
        error = "--kind is R or S, not \"" + v + "\"";
    } else if (option_value(args, i, "--domain", v, error)) {
      o.settings.domain = v;
    } else if (option_value(args, i, "--from", v, error)) {
      o.settings.from = v;
    } else if (option_value(args, i, "--output", v, error) || option_value(args, i, "-o", v, error)) {
      o.output = v;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
    } else {
      o.files.push_back(a);
    }
    if (!error.empty()) return 2;
  }
  if (o.files.empty())
    error = "no file to export";
  else if (o.log && o.files.size() != 1)
    error = "--log takes one log file";
  else if (o.maildir && o.output.empty())
    error = "--format=maildir needs -o DIR";
  if (o.settings.domain.find_first_of(" <>\r\n") != std::string::npos) error = "--domain holds a blank or bracket";
  if (o.settings.from.find_first_of("\r\n") != std::string::npos) error = "--from holds a line end";
  return error.empty() ? 0 : 2;
}

bool make_directory(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = path + ": not a directory";
    return false;
  }
  error = path + ": " + std::strerror(errno);
  return false;
}

// True when a message of this key is in the Maildir already, under any
// flags (a reader may have added R, F or others since).
bool in_maildir(const std::string& dir, const std::string& key) {
  std::string prefix = key + ":";
  for (const char* sub : {"/cur", "/new"}) {
    DIR* d = ::opendir((dir + sub).c_str());
    if (!d) continue;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == key || name.substr(0, prefix.size()) == prefix) {
        found = true;
        break;
      }
    }
    ::closedir(d);
    if (found) return true;
  }
  return false;
}

int export_log(const ExportOptions& o) {
  std::string bytes, error;
  if (!read_whole_file(o.files[0], bytes, error)) {
    std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
    return 1;
  }
  size_t replaced = 0;
  std::string text = log_to_utf8(bytes, replaced);
  if (o.output.empty() || o.output == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0) return 1;
  } else if (!write_whole_file(o.output, text, error)) {
    std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "posmikan export: %zu bytes of log written as text, %zu bytes replaced\n", bytes.size(),
               replaced);
  return 0;
}

}  // namespace

int run_export_command(const std::vector<std::string>& args) {
  ExportOptions o;
  std::string error;
  int parsed = parse_export_options(args, o, error);
  if (parsed == 1) return 0;
  if (parsed == 2) {
    std::fprintf(stderr, "posmikan export: %s (see posmikan export --help)\n", error.c_str());
    return 2;
  }
  if (o.log) return export_log(o);

  if (o.maildir) {
    if (!make_directory(o.output, error) || !make_directory(o.output + "/cur", error) ||
        !make_directory(o.output + "/new", error) || !make_directory(o.output + "/tmp", error)) {
      std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
      return 1;
    }
  }
  std::string mbox;
  size_t written = 0, present = 0, skipped_deleted = 0, replaced = 0, fell_back = 0;
  int status = 0;
  for (const std::string& file : o.files) {
    std::string bytes;
    if (!read_whole_file(file, bytes, error)) {
      std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
      status = 1;
      continue;
    }
    char kind = o.kind ? o.kind : registered_kind(file);
    if (!kind) kind = detect_mail_kind(bytes);
    for (const FramedMail& mail : split_mail_file(bytes)) {
      if (mail.deleted && !o.settings.include_deleted) {
        ++skipped_deleted;
        continue;
      }
      MailMessage m = kind == 'S' ? send_mail_message(file, mail, o.settings, replaced)
                                  : received_mail_message(file, mail, o.settings, replaced);
      std::string rendered = render_message(m, o.settings.charset, fell_back);
      if (!o.maildir) {
        mbox += mbox_entry(m, rendered);
        ++written;
        continue;
      }
      if (in_maildir(o.output, m.maildir_key)) {
        ++present;
        continue;
      }
      // Written in tmp/ and moved into cur/: a reader never sees half a mail.
      std::string tmp = o.output + "/tmp/" + m.maildir_key;
      std::string target = o.output + "/cur/" + maildir_name(m);
      if (!write_whole_file(tmp, rendered, error) || ::rename(tmp.c_str(), target.c_str()) != 0) {
        if (error.empty()) error = target + ": " + std::strerror(errno);
        std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
        ::unlink(tmp.c_str());
        return 1;
      }
      ++written;
    }
  }
  if (!o.maildir) {
    if (o.output.empty() || o.output == "-") {
      std::fwrite(mbox.data(), 1, mbox.size(), stdout);
      if (std::fflush(stdout) != 0) return 1;
    } else if (!write_whole_file(o.output, mbox, error)) {
      std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "posmikan export: %zu mails written", written);
  if (present) std::fprintf(stderr, ", %zu already there", present);
  if (skipped_deleted) std::fprintf(stderr, ", %zu deleted left out", skipped_deleted);
  std::fprintf(stderr, ", %zu bytes replaced", replaced);
  if (fell_back) std::fprintf(stderr, ", %zu in UTF-8 (not in ISO-2022-JP)", fell_back);
  std::fprintf(stderr, "\n");
  return status;
}

}  // namespace pmk
