// The stand-ins that listen: the inbox writer, the outbox writer and the
// listener on UDP port 32000.
#pragma once

namespace standin {

int run_inbox_writer();
int run_outbox_writer();
int run_udp32000_listener();
int run_http_client(int argc, char** argv);

}  // namespace standin
