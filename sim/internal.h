// What the parts of the simulator call of one another.
#pragma once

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
double send_reply(Simulator& sim, Step step, std::string text, std::string_view awaited);
// The moment the last byte queued so far will have been sent.
double output_end(const Simulator& sim);
// Ends the call from the far side at `when`: the modem reports "NO CARRIER".
void drop_carrier_at(Simulator& sim, double when);
void note_event(Simulator& sim, const std::string& text);

// The access point and the host (host.cc).
void network_connected(Simulator& sim);
void network_receive(Simulator& sim, uint8_t byte);
void network_reset(Simulator& sim);

}  // namespace hostsim
