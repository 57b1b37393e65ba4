// The members and mailboxes of a call's world, kept in step with the world
// directory that other calls and processes change at the same time.
//
// A mailbox is read again whenever its file changed since this call read or
// wrote it, so a mail delivered by another call is in the list at the next
// LIST.  A change (a mail delivered, read or deleted) is made under the
// mailbox's lock on the mailbox as stored at that moment, and stored whole
// before the host answers: what a caller is told was done is on disk.
// Mail numbers come from DIR/next-mail, taken sixteen at a time under the
// lock of world.txt, so that no two calls or processes give out the same.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/internal.h"

namespace hostsim {

namespace {

constexpr int kMailNumbersTaken = 16;

std::string mailbox_path(const Simulator& sim, const std::string& user_id) {
  return sim.world_dir + "/mail/" + user_id + ".txt";
}

int number_of(const std::string& id) {
  if (id.size() != 8 || id[0] != 'M') return 0;
  int n = 0;
  for (size_t i = 1; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return 0;
    n = n * 10 + (id[i] - '0');
  }
  return n;
}

// Reads the mailbox again when its file changed.  False when the file is
// there but cannot be read or parsed: the mails in memory are kept.
bool reload_mailbox(Simulator& sim, Mailbox& box, std::string& error) {
  std::string path = mailbox_path(sim, box.user_id);
  FileStamp stamp = stamp_of(path);
  if (stamp == box.stamp) return true;
  std::string text;
  if (stamp.changed_ns < 0) {
    box.mails.clear();  // no file: an empty mailbox
    box.stamp = stamp;
    return true;
  }
  Mailbox fresh{box.user_id, {}, stamp};
  if (!read_file_whole(path, text, error) || !parse_mailbox_text(path, text, sim.world, fresh, error)) {
    note_event(sim, "mailbox unreadable: " + error);
    return false;
  }
  for (HostMail& m : fresh.mails)
    if (m.id.empty()) m.id = new_mail_id(sim);
  box = std::move(fresh);
  return true;
}

// The highest mail number in the world's mailbox files.
int highest_stored_number(const Simulator& sim) {
  int highest = 0;
  DIR* d = opendir((sim.world_dir + "/mail").c_str());
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
    std::string text, ignored;
    if (!read_file_whole(sim.world_dir + "/mail/" + name, text, ignored)) continue;
    for (size_t at = text.find("Id: "); at != std::string::npos; at = text.find("Id: ", at + 4))
      if (at == 0 || text[at - 1] == '\n') highest = std::max(highest, number_of(text.substr(at + 4, 8)));
  }
  closedir(d);
  return highest;
}

bool reserve_mail_numbers(Simulator& sim, std::string& error) {
  WorldLock lock;
  if (!lock_world_file(sim.world_dir, "", lock, error)) return false;
  std::string path = sim.world_dir + "/next-mail", text;
  int next = 0;
  if (read_file_whole(path, text, error)) {
    next = std::atoi(text.c_str());
  } else {
    next = highest_stored_number(sim) + 1;
  }
  next = std::max(next, 1);
  if (!write_file_whole(path, std::to_string(next + kMailNumbersTaken) + "\n", error)) return false;
  sim.reserved_mail = next;
  sim.reserved_mail_end = next + kMailNumbersTaken;
  return true;
}

}  // namespace

void refresh_members(Simulator& sim) {
  if (sim.world_dir.empty()) return;
  std::string path = sim.world_dir + "/world.txt", error;
  if (stamp_of(path) == sim.world.stamp) return;
  World fresh;
  if (!load_world(sim.world_dir, fresh, error, false)) {
    note_event(sim, "world.txt unreadable, members kept: " + error);
    return;
  }
  sim.world.users = std::move(fresh.users);
  sim.world.access_points = std::move(fresh.access_points);
  sim.world.list_lines_trimmed = fresh.list_lines_trimmed;
  sim.world.stamp = fresh.stamp;
}

Mailbox& current_mailbox(Simulator& sim, const std::string& user_id) {
  Mailbox& box = mailbox_of(sim.world, user_id);
  std::string error;
  if (!sim.world_dir.empty()) reload_mailbox(sim, box, error);
  return box;
}

bool change_mailbox(Simulator& sim, const std::string& user_id, const std::function<void(Mailbox&)>& change) {
  Mailbox& box = mailbox_of(sim.world, user_id);
  if (sim.world_dir.empty()) {
    change(box);
    return true;
  }
  std::string error;
  WorldLock lock;
  bool ok = mkdir(sim.world_dir.c_str(), 0700) == 0 || errno == EEXIST;
  ok = ok && (mkdir((sim.world_dir + "/mail").c_str(), 0700) == 0 || errno == EEXIST);
  if (!ok) error = sim.world_dir + "/mail: " + std::strerror(errno);
  ok = ok && lock_world_file(sim.world_dir, user_id, lock, error) && reload_mailbox(sim, box, error);
  if (ok) {
    Mailbox before = box;
    change(box);
    std::string path = mailbox_path(sim, user_id);
    if (write_file_whole(path, mailbox_text(box), error)) {
      box.stamp = stamp_of(path);
      return true;
    }
    box = std::move(before);
  }
  sim.last_save_error = error;
  note_event(sim, "save failed: " + error);
  return false;
}

void forget_mailbox(Simulator& sim, const std::string& user_id) {
  if (sim.world_dir.empty() || !sim.mailboxes_on_demand) return;
  std::erase_if(sim.world.mailboxes, [&](const Mailbox& b) { return b.user_id == user_id; });
}

std::string new_mail_id(Simulator& sim) {
  int n = 0;
  if (sim.world_dir.empty()) {
    n = sim.world.next_mail_number++;
  } else {
    std::string error;
    if (sim.reserved_mail >= sim.reserved_mail_end && !reserve_mail_numbers(sim, error)) {
      note_event(sim, "mail numbers: " + error);
      return "";
    }
    n = sim.reserved_mail++;
  }
  char id[16];
  std::snprintf(id, sizeof id, "M%07d", n % 10000000);
  return id;
}

}  // namespace hostsim
