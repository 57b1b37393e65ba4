// The host simulator: a Hayes modem, a FENICS access point and the
// NIFTY-Serve host with its mail service, behind one byte interface.
//
// Model.  The simulator is a plain struct driven from outside.  The caller
// owns the time: every call passes `now`, seconds on a monotonic clock, so the
// same code runs on real time (the hostsim program, the client's built-in
// line) and on the tests' virtual time.  Bytes from the client go in through
// sim_receive; the simulator answers by queueing output chunks, each due from
// a moment on, and sim_take_output hands out the bytes due by `now`.
// sim_next_due says when the next byte (or internal event) becomes due, so a
// caller can sleep until then.  Output is one serial stream: a chunk never
// overtakes an earlier one, so a late answer delays everything after it, and
// with pacing every byte takes 1/240 s as at 2400 bit/s.
//
// Three parties sit on the line, each a state machine:
//   - the modem: command state (AT commands, echo, result codes, S-registers),
//     dialling, online data state, and the online command state reached with
//     the escape "+++" between guard times;
//   - the access point, reached once the modem has connected: woken by " P",
//     it asks "HOST NAME?", connects "C NIF" to the host, drops the call on
//     "OFF";
//   - the host: log-in, the top prompt, the mail area with LIST, DOWN and the
//     writing of mail, and BYE back to the access point.
// Three timed events (the end of a dial, the guard time after "+++", a drop
// of the carrier) are fields of the modem; they fire when a call's `now`
// passes them.
//
// The world (users, mailboxes, access-point numbers) is kept in memory in
// Shift-JIS and stored as UTF-8 text files in a directory (see world.cc);
// every change of a mailbox is saved at once when a directory is given.
// Passwords are compared, never echoed, logged or reported in events.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr double kByteSeconds = 10.0 / 2400.0;  // one byte at 2400 bit/s, 8N1

// ---------------------------------------------------------------- the world

struct DateTime {
  int year = 1996, month = 4, day = 1, hour = 10, minute = 0, second = 0;
};

struct HostUser {
  std::string id;        // ASCII, upper case
  std::string password;  // ASCII: as written (compared folded to upper case), or a crypt(3) hash "$y$...", "$6$..."
  std::string name;      // Shift-JIS
};

// What tells a file read from one written since: inode, size and time of the last change.
struct FileStamp {
  uint64_t inode = 0, size = 0;
  int64_t changed_ns = -1;
  bool operator==(const FileStamp&) const = default;
};

struct AccessPoint {
  std::string number;  // as written, e.g. "03-5471-0001"; dialled digits are compared
  bool busy = false;   // always busy
  bool error_correction = true;
};

struct HostMail {
  std::string id;         // 8 characters, unique in the world
  std::string from_id;    // sender's User-ID
  std::string from_name;  // Shift-JIS
  std::string date;       // YY/MM/DD
  std::string time;       // hh:mm
  std::string title;      // Shift-JIS
  bool binary = false;
  bool read = false;
  std::vector<std::string> body;  // Shift-JIS lines without line ends
};

struct Mailbox {
  std::string user_id;
  std::vector<HostMail> mails;
  FileStamp stamp;  // of the file the mails were read from (or last written to)
};

struct World {
  std::vector<AccessPoint> access_points;
  std::vector<HostUser> users;
  std::vector<Mailbox> mailboxes;
  int next_mail_number = 1;
  // The mail list's lines go without their trailing blanks, so that a line
  // ends before column 79 (a mail with a short identifier, or a short title
  // at the end of a line): "list trimmed" in world.txt.
  bool list_lines_trimmed = false;
  FileStamp stamp;  // of world.txt as read
};

// The seeded demo world: PMK00001 (the demo user, a dozen mails) and
// PMK00002; the access point 03-5471-0001 connects with error correction,
// 03-5471-0002 is always busy.
World demo_world();
// Reads a world directory (world.txt and mail/<User-ID>.txt; with
// with_mailboxes false only world.txt, the mailboxes being read when used).
bool load_world(const std::string& dir, World& world, std::string& error, bool with_mailboxes = true);
// Writes the whole world, or one mailbox, into a directory (created when missing).
bool save_world(const std::string& dir, const World& world, std::string& error);
bool save_mailbox(const std::string& dir, const World& world, const std::string& user_id, std::string& error);
// Loads the world, or creates the directory with the demo world when it has none.
bool open_world(const std::string& dir, World& world, std::string& error, bool with_mailboxes = true);
// The text of a mailbox file, and back (`path` names the file in an error).
std::string mailbox_text(const Mailbox& box);
bool parse_mailbox_text(const std::string& path, const std::string& text, const World& world, Mailbox& box,
                        std::string& error);

// ---------------------------------------------------------------- the world directory, shared

// A world directory may be used by many calls at once, in one hostsim or in
// several processes (and by the client's built-in line beside them).  Every
// change of a file is made whole: written to a temporary file, flushed to
// disk, renamed over the old one.  A change that reads a file first (a mail
// delivered, marked read or deleted; world.txt edited) holds a lock on that
// file: an open-file-description lock on one byte of DIR/.lock, so that it
// holds between threads and processes and is let go when a process dies.
struct WorldLock {
  int fd = -1;
  WorldLock() = default;
  WorldLock(const WorldLock&) = delete;
  WorldLock& operator=(const WorldLock&) = delete;
  ~WorldLock();
};
// Takes the lock on world.txt (what = "") or on a member's mailbox; waits for it.
bool lock_world_file(const std::string& dir, const std::string& what, WorldLock& lock, std::string& error);
// Writes a file whole (see above), created with mode 0600; an existing file keeps its mode.
bool write_file_whole(const std::string& path, const std::string& text, std::string& error);
FileStamp stamp_of(const std::string& path);
// Removes the temporary files that processes killed while writing left
// behind (a file named after a process that no longer runs); how many.
int remove_stale_temporaries(const std::string& dir);
// Reads a file whole; false when it is missing or unreadable.
bool read_file_whole(const std::string& path, std::string& text, std::string& error);

// ---------------------------------------------------------------- members' passwords

// What a typed password is compared as: blanks around it removed, folded to
// half-width upper case (the host never told the cases apart).
std::string password_key(std::string_view typed);
bool is_password_hash(std::string_view stored);
// A yescrypt hash (crypt_r of libcrypt) of password_key(password).
bool hash_password(std::string_view password, std::string& hash, std::string& error);
// The typed password against a stored one, hash or plain, in constant time.
bool password_matches(std::string_view typed, std::string_view stored);
// A password may be stored: printable ASCII, no blank, 4 to 64 characters.
bool password_acceptable(std::string_view password, std::string& error);

// Edits of world.txt, each under its lock and written whole; every other line
// (comments included) is kept as it was.
bool create_empty_world(const std::string& dir, std::string& error);
bool add_member(const std::string& dir, std::string_view user_id, std::string_view password, std::string_view name_utf8,
                std::string& error);
bool change_member_password(const std::string& dir, std::string_view user_id, std::string_view password,
                            std::string& error);
bool delete_member(const std::string& dir, std::string_view user_id, std::string& error);
// Replaces every plain password by its hash; `upgraded` counts them.
bool upgrade_world_passwords(const std::string& dir, int& upgraded, std::string& error);

// ---------------------------------------------------------------- failures of a peer

// Wrong passwords by peer address, shared by the calls of one hostsim.  The
// answer to a wrong password waits failure_delay seconds: none for the first
// three failures of a peer within kFailureMemorySeconds, then 2, 4, 8, ...
// up to 60 seconds.  Bounded: the oldest addresses are forgotten first.
struct FailureLog {
  std::mutex mutex;
  struct Entry {
    int count = 0;
    double last = 0;
  };
  std::map<std::string, Entry> peers;
};
constexpr double kFailureMemorySeconds = 15 * 60;
constexpr size_t kFailureLogPeers = 4096;
// Records a failure of `peer` at `now`; returns the delay before its answer.
double record_failure(FailureLog& log, const std::string& peer, double now);

const HostUser* find_user(const World& world, std::string_view id);
Mailbox& mailbox_of(World& world, const std::string& user_id);
// Characters "0" to "9" of a text, in order.
std::string digits_of(std::string_view text);

// ---------------------------------------------------------------- faults

// The steps of the dialogue a fault can be aimed at, by what answers them.
enum class Step {
  none,
  host_name,       // " P"         -> "HOST NAME"
  connection_id,   // "C NIF"      -> "Connection-ID  --->"
  user_id,         // "SVC"        -> "User-ID  --->"
  password,        // User-ID      -> "Password --->"
  login,           // password     -> greeting and "＞"
  command,         // any other line at a host prompt -> "＞"
  go_mail,         // "GO MAIL"    -> mail menu and "＞"
  list,            // "LIST"       -> count line, heading, mail lines, menu
  down,            // "DOWN ..."   -> the question with "開始"
  download,        // "1"          -> "－ダウンロード開始－" and the mail
  download_end,    //              -> "－ダウンロード終了－" and the question with "削除"
  keep_or_delete,  // "2" or "1"   -> "＞"
  write_mail,      // "2"          -> the request with "本文"
  post,            // "/POST"      -> "＞"
  bye,             // "BYE"        -> "HOST NAME?" and "*"
  off,             // "OFF"        -> the carrier drops: "NO CARRIER"
};

// Name used on the command line ("host-name", "user-id", ...), and back.
const char* step_name(Step step);
bool step_from_name(std::string_view name, Step& step);

struct Options {
  bool pace = false;              // 2400 bit/s pacing of the output
  bool all_busy = false;          // every number dialled is busy
  bool no_answer = false;         // nobody answers any number
  bool modem_never_ok = false;    // the modem never says "OK"
  Step silent_step = Step::none;  // this step is never answered
  Step late_step = Step::none;    // this step is answered late ...
  double late_seconds = 20.0;     // ... by this many seconds
  Step split_step = Step::none;   // the awaited text of this step is split by CR LF
  double noise_rate = 0.0;        // chance per byte sent online of a noise byte before it
  uint32_t noise_seed = 1;
  bool drop_in_download = false;  // the carrier drops halfway through a download
  double connect_seconds = 2.0;   // from the dial to the connect (or busy) report
  double reply_seconds = 0.1;     // from a line received to the host's answer
  // Limits for a host open to anyone.
  int max_password_failures = 3;  // wrong passwords that end a call
  double idle_seconds = 0;        // a call with no input this long is ended (0: never)
  size_t max_mail_bytes = 65536;  // of a mail's text, CR LF counted; longer mails are refused
  size_t max_line_bytes = 1024;   // a longer input line is refused whole
};

// Applies one option word: "--pace", "--busy", "--no-answer", "--no-ok",
// "--silent=STEP", "--late=STEP[:SECONDS]", "--split=STEP", "--noise=RATE",
// "--drop-download", "--connect-delay=SECONDS".  False (and a reason) for a word it does not know.
bool parse_option(std::string_view word, Options& options, std::string& error);
// The help text of those options (UTF-8).
const char* options_help();

// ---------------------------------------------------------------- the simulator

enum class ModemMode { command, dialling, online, online_command };
enum class DialOutcome { connect, busy, no_answer };
enum class NetworkState { asleep, host_name, host };
enum class HostState {
  connection_id,
  user_id,
  user_id_retry,
  password,
  password_retry,
  top,
  mail,
  down_confirm,
  keep_or_delete,
  compose,
};

struct ModemSettings {
  bool echo = true;
  bool verbose = true;
  bool quiet = false;
  int result_set = 4;        // ATX
  int error_control = 3;     // AT\N: 0, 1 off; 2 reliable only; 3 to 5 auto-reliable
  std::array<int, 256> s{};  // S-registers S0 to S255, each a byte
};
ModemSettings default_modem_settings();

struct Modem {
  ModemSettings settings = default_modem_settings();
  ModemMode mode = ModemMode::command;
  bool carrier = false;
  bool error_corrected_link = false;
  std::string command;       // the command line being typed, after "AT"
  std::string last_command;  // the last one executed, for "A/"
  bool saw_a = false, in_command = false;
  // Timed events.
  double call_due = kNever;
  DialOutcome outcome = DialOutcome::no_answer;
  bool outcome_error_correction = false;
  double escape_due = kNever;
  double drop_due = kNever;
  double idle_due = kNever;  // the idle limit: no input since idle_seconds
  // Escape detection.
  double last_received = -kNever;
  double last_plus = -kNever;
  int plus_count = 0;
};

struct Session {
  NetworkState network = NetworkState::asleep;
  HostState host = HostState::connection_id;
  std::string line;            // the line being typed
  bool line_too_long = false;  // the line went past max_line_bytes: it is refused at its end
  bool last_was_cr = false;
  std::string user_id;  // logged in, or the one given before the password
  std::string mail_id;  // the mail of a download under way
  std::vector<std::string> compose;
  size_t compose_bytes = 0;
  bool compose_refused = false;  // a line too long, or the text over max_mail_bytes
  double login_time = 0;
  int password_failures = 0;
  double hold_until = -kNever;  // lines before this moment are not read (after a wrong password)
};

struct Chunk {
  double start = 0;
  double interval = 0;  // seconds per byte; 0 = all due at start
  std::string bytes;
  size_t taken = 0;
  bool from_network = false;
};

struct Simulator {
  Options options;
  World world;
  std::string world_dir;  // empty: the world lives in memory only
  // The world is opened at the first dial (a program that never dials leaves
  // no directory behind); a failure is then reported by the modem's ERROR.
  bool world_deferred = false;
  bool mailboxes_on_demand = false;  // mailboxes are read when first used
  // The host's calendar, for the dates of mail sent; replaceable by tests.
  std::function<DateTime()> local_time;
  // Notes of what happened ("dial 0354710001", "login PMK00001"), never a password.
  std::function<void(const std::string&)> on_event;
  // The access log: a member's User-ID (or the one tried) and what happened
  // ("login", "failure", "sent M0000013", "read", "deleted", "logoff"); never a password.
  std::function<void(const std::string& user_id, const std::string& event)> on_access;
  std::string peer;                // the caller's address, for the failure log
  FailureLog* failures = nullptr;  // shared by the calls of one program; null: none kept
  bool end_call = false;           // the host ended the call: the link closes once its output is sent

  double time = 0;  // the moment being handled
  Modem modem;
  Session session;
  std::deque<Chunk> output;
  uint64_t noise_state = 1;
  std::vector<std::string> dialled;  // digits of every dial command
  std::string last_save_error;
  int reserved_mail = 0, reserved_mail_end = 0;  // mail numbers taken from DIR/next-mail, not yet used
};

// Sets up a simulator on a world.  world_dir empty: nothing is saved.
void sim_start(Simulator& sim, World world, const std::string& world_dir, const Options& options);
// Opens (or creates with the demo world) world_dir and sets up on it.
bool sim_open(Simulator& sim, const std::string& world_dir, const Options& options, std::string& error);
// Sets up on world_dir without touching it: the world is opened (or created)
// at the first dial.
void sim_start_deferred(Simulator& sim, const std::string& world_dir, const Options& options);

// Bytes from the client, arriving at `now`.
void sim_receive(Simulator& sim, double now, const uint8_t* bytes, size_t n);
// Copies up to max bytes due by `now` into buf; returns how many.
size_t sim_take_output(Simulator& sim, double now, uint8_t* buf, size_t max);
// When more output (or an internal event) becomes due; kNever when nothing will.
double sim_next_due(const Simulator& sim);
// Fires the events due by `now` without taking output.
void sim_advance(Simulator& sim, double now);

inline bool sim_carrier(const Simulator& sim) { return sim.modem.carrier; }
inline bool sim_logged_in(const Simulator& sim) {
  return sim.session.network == NetworkState::host && sim.session.host >= HostState::top;
}

}  // namespace hostsim
