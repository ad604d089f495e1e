// Fire-and-forget datagrams to programs outside this system: the http-client's
// timer socket and the listener of modem commands on UDP port 32000. Nobody
// answers and nothing is repeated.
#pragma once

constexpr const char* kHttpClientTimerSocket = "/var/run/UNIXSOCKETHTTP";
constexpr int kSignalListenerPort = 32000;

// The text with its terminating NUL to /var/run/UNIXSOCKETHTTP: 0, or -1
// when no socket can be had.
int sendmessagetohttpclient(const char* text);
// The text with its NUL to the local UDP port 32000: 0, or -1 when the socket
// cannot be had or the send fails.
int notify_signal_listener(const char* text);
