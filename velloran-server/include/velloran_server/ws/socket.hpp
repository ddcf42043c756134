#pragma once
// The server's side of the event stream above the transport: the handling
// of the frames a client sends (subscribe, unsubscribe, resync, pong) with
// their answers.

#include <cstdint>
#include <string_view>

#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::ws {

// Handles one client text frame of connection `id`; every answer is posted
// to its outbox. A subscribe, unsubscribe or resync gets exactly one Ack or
// Error (a resync may post events before it); a pong gets none. A frame of
// a connection no longer in the hub is dropped. Runs on a blocking thread:
// a resync waits for a permit while four others run.
void handle_client_frame(EventHub& hub, uint64_t id, std::string_view text);

}  // namespace velloran_server::ws
