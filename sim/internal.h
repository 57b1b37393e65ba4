// What the parts of the simulator call of one another.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sim/hostsim.h"

namespace hostsim {

// Queues bytes for the client after `delay` seconds, behind everything queued
// before them.  Network bytes pass through the noise fault and are lost when
// the carrier drops.
void queue_output(Simulator& sim, std::string_view bytes, bool from_network, double delay = 0);
// A reply of the host or the access point to one step of the dialogue, with
// the faults aimed at that step applied: silent, late, split at `awaited`.
// Returns when its last byte will have been sent (kNever when it never is).
double send_reply(Simulator& sim, Step step, std::string text, std::string_view awaited, double extra_delay = 0);
// The moment the last byte queued so far will have been sent.
double output_end(const Simulator& sim);
// Ends the call from the far side at `when`: the modem reports "NO CARRIER".
void drop_carrier_at(Simulator& sim, double when);
void note_event(Simulator& sim, const std::string& text);

// Access-log entries (on_access), for the member `user_id`.
void note_access(Simulator& sim, const std::string& user_id, const std::string& event);

// The members and mailboxes, in step with the world directory (mailboxes.cc).
// Re-reads world.txt's members and access points when the file changed.
void refresh_members(Simulator& sim);
// A member's mailbox as stored now.
Mailbox& current_mailbox(Simulator& sim, const std::string& user_id);
// Changes a mailbox and stores it whole before returning; false (and the
// mailbox as before) when it could not be stored.
bool change_mailbox(Simulator& sim, const std::string& user_id, const std::function<void(Mailbox&)>& change);
// Drops another member's mailbox from memory (it is read again when used).
void forget_mailbox(Simulator& sim, const std::string& user_id);
// A new mail identifier, unique in the world; empty when none could be had.
std::string new_mail_id(Simulator& sim);

// The access point and the host (host.cc).
void network_connected(Simulator& sim);
void network_receive(Simulator& sim, uint8_t byte);
void network_reset(Simulator& sim);

}  // namespace hostsim
