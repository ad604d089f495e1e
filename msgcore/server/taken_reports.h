// The server's side of report holding: mdmlink holds every job report and
// received message until the server confirms that it took it, and sends a
// held one again when it starts (the confirmation may have been lost with the
// mdmlink that was ended, or the report with a server that died).
#pragma once

#include <string_view>

// Tells mdmlink that the report was taken ("cmd report_taken <report>").
void confirm_report_taken(std::string_view report);
// True when this received message was taken already and is only sent again:
// it is then confirmed and not stored a second time. The last few taken are
// remembered, also across a restart (/var/run/msgcore_taken_messages).
bool received_message_taken_before(std::string_view datagram);
