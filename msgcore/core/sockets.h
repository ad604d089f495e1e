// The server's seven datagram sockets and the sends that go through them.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <string>

// Logical paths and ports of the sockets.
constexpr const char* kSqlSockPath = "/var/run/SQL_SMSTEMP";
constexpr const char* kOutboxWriterPath = "/var/run/SQL_SMS";
constexpr const char* kInboxSockPath = "/var/run/INBOXSQL_SMSTEMP";
constexpr const char* kInboxWriterPath = "/var/run/INBOXSQL_SMS";
constexpr const char* kReadSockPath = "/var/run/UNIXSOCKET";
constexpr int kLbHandlerPort = 20207;
constexpr int kLbPort = 20208;
constexpr int kGuiHandlerPort = 20205;

// mdmlink command port of a modem number counted from 1; 0 outside 1 to 8.
int mdmlink_command_port(int modem_number);

// A local datagram socket bound at a logical path (the path is unlinked first);
// -1 with "bind fails in msgcore\n" on standard error when binding fails.
int create_local_socket(const char* logical_path);
// A UDP socket bound to 127.0.0.1 and the logical port; -1 on failure.
int create_udp_socket_bound(int logical_port);
// An unbound UDP socket; -1 on failure.
int create_udp_socket();

// Socket address of 127.0.0.1 and a logical port.
struct sockaddr_in loopback_address(int logical_port);

// Creates sql_sockfd, inboxsql_sockfd, lb_handler_fd, lb_fd, gui_handler_fd and
// readfd in this order into g_srv; false at the first failure.
bool create_server_sockets();
// The socket to mdmlink of modem 0 (destination 127.0.0.1:40403).
bool create_mdmlink_socket();
void close_server_sockets();

// Sends bytes to the mdmlink of modem 0; the result of sendto.
long send_to_mdmlink(const void* data, size_t size);
// Sends bytes to the http-client (127.0.0.1:20208) from lb_fd; the result of sendto.
long send_to_http_client(const void* data, size_t size);

// Outbox hand-over: "add <path>" with its NUL to the outbox writer. Bytes sent, or -1.
long outbox_hand_over(const char* path);
// Inbox forward of a received message: header (type 1, length with NUL), then the
// text with its NUL when the header went out. Bytes of the text sent, or -1.
long inbox_forward(const char* text);
// Inbox record of type 4 carrying a value (non-polling switched on or off).
long inbox_send_value(int value);

// Sends a command to the mdmlink of a modem number counted from 1, after a
// 2-second wait: "SUCCESS", or "ERROR" (no socket, or no such modem).
const char* send_cmd_to_mdmlink(const char* command, int modem_number);
