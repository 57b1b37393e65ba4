/*
 * Drives the program from a queue of keys and turns its two ways of not returning into exceptions.
 * Key names become byte strings in the front end's queue, and the step passed to run() consumes
 * them through ctx, whose platform pointers lead back into the Harness. A stalled clock or the
 * program's end throws out of the step, and run() catches both. The working directory belongs to
 * the whole process, so Harness objects that overlap must be destroyed in reverse order of
 * construction.
 */
#include "harness.h"

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "shell/files.h"
#include "ui/platform/key_codes.h"
#include "ui/platform/sjis.h"

namespace pmk::test {

// A name not in the table is taken as text, so a misspelt one becomes an odd key and no error. "K"
// and "M" give the arrow keys here; type() bypasses the table and can send those letters.
std::string key(std::string_view name) {
  struct Named {
    std::string_view name;
    std::string key;
  };
  static const Named table[] = {
      {"RET", "\r"},
      {"ESC", "\x1b"},
      {"TAB", "\t"},
      {"BS", "\b"},
      {"UP", keys::special(keys::kUp)},
      {"DW", keys::special(keys::kDown)},
      {"K", keys::special(keys::kLeft)},
      {"M", keys::special(keys::kRight)},
      {"LEFT", keys::special(keys::kLeft)},
      {"RIGHT", keys::special(keys::kRight)},
      {"INS", keys::special(keys::kIns)},
      {"DEL", keys::special(keys::kDel)},
      {"HELP", keys::special(keys::kHelp)},
      {"RUP", keys::special(keys::kRollUp)},
      {"RDW", keys::special(keys::kRollDown)},
      {"HOME", keys::special(keys::kHomeClr)},
      {"F1", keys::special(keys::kF1)},
      {"F2", keys::special(keys::kF2)},
      {"F3", keys::special(keys::kF3)},
      {"F4", keys::special(keys::kF4)},
      {"F5", keys::special(keys::kF5)},
      {"F6", keys::special(keys::kF6)},
      {"F7", keys::special(keys::kF7)},
      {"F8", keys::special(keys::kF8)},
      {"F9", keys::special(keys::kF9)},
      {"F10", keys::special(keys::kF10)},
      {"SHIFT+PGUP", keys::special(keys::kViewBack)},
      {"SHIFT+PGDN", keys::special(keys::kViewForward)},
  };
  for (const Named& n : table)
    if (n.name == name) return n.key;
  return to_sjis(name);
}

Harness::Harness() {
  old_dir_ = std::filesystem::current_path();
  char tmpl[] = "/tmp/pmk-test-XXXXXX";
  dir_ = mkdtemp(tmpl);
  std::filesystem::current_path(dir_);
  // These pointers, and the this captured below, refer to members of this object, so a Harness
  // must not be copied or moved.
  ctx.platform.front = &front;
  ctx.platform.clock = &clock;
  ctx.platform.line = &silent_line;
  ctx.platform.end_program = [this](int status, const std::string& reason) {
    ended_ = true;
    end_status_ = status;
    throw ProgramEnded{status, reason};
  };
  clock.on_stall = [](void*) { throw ScriptExhausted{}; };
  set_standard_palette(ctx.screen);
}

Harness::~Harness() {
  // Files are closed and the old directory restored before the removal; the error_code form keeps
  // remove_all from throwing out of the destructor on a file system error.
  close_all_files(ctx);
  std::filesystem::current_path(old_dir_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void Harness::keys(std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) front.push_key(key(n));
}

void Harness::type(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    size_t start = i;
    next_utf8(utf8, i);
    front.push_key(to_sjis(utf8.substr(start, i - start)));
  }
}

bool Harness::run(const std::function<void()>& step) {
  try {
    step();
  } catch (const ScriptExhausted&) {
    ADD_FAILURE() << "the step waited for a key the script did not have; the screen:\n" << dump();
    return false;
  } catch (const ProgramEnded&) {
    // recorded in ended_
  }
  // A program end also returns true, so a caller that cares must ask ended().
  return true;
}

std::string Harness::row(int r, int first, int last) const {
  std::string bytes;
  for (int c = first; c <= last; ++c) {
    const TextCell& cell = text_cell(ctx.screen, r, c);
    // A pair cut by the range shows as a blank, as a reader of the screen sees it.
    if ((cell.half == CellHalf::trail && c == first) || (cell.half == CellHalf::lead && c == last)) {
      bytes.push_back(' ');
    } else {
      bytes.push_back(static_cast<char>(cell.byte));
    }
  }
  // Converted only once the range is joined, since a lead byte means nothing without its trail
  // byte.
  return to_utf8(bytes);
}

std::string Harness::dump() const {
  std::ostringstream out;
  for (int r = 1; r <= kTextRows; ++r) out << (r < 10 ? " " : "") << r << "|" << row(r) << "|\n";
  return out.str();
}

// Runs of other characters become one underscore between words and vanish at the ends: "(F1, ESC)"
// gives "F1_ESC".
std::string case_name(std::string_view d) {
  std::string out;
  bool gap = false;
  for (char c : d) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !out.empty()) out.push_back('_');
      out.push_back(c);
      gap = false;
    } else {
      gap = true;
    }
  }
  return out.empty() ? "case" : out;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pmk::test
