/*
 * Lookups read the description that terminfo_load leaves in ncurses' global cur_term, so a load
 * must succeed first.
 */
#include "ui/platform/terminfo.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace pmk {

bool terminfo_load(const char* term, int fd) {
  // One description at a time: a loaded one is freed before the next.
  if (cur_term != nullptr) del_curterm(set_curterm(nullptr));
  // Given a place for the error, setupterm returns on failure instead of exiting the program.
  int err = 0;
  return setupterm(term, fd, &err) == OK && err == 1;
}

std::string terminfo_string(const char* name) {
  char* s = tigetstr(name);
  // -1 marks a name that is no string capability.
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

int terminfo_number(const char* name) {
  int n = tigetnum(name);
  return n < 0 ? -1 : n;
}

bool terminfo_flag(const char* name) { return tigetflag(name) > 0; }

std::string terminfo_param(const std::string& capability, int p1, int p2) {
  if (capability.empty()) return {};
  char* s = tiparm(capability.c_str(), p1, p2);
  return s ? std::string(s) : std::string();
}

}  // namespace pmk
