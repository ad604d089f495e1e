// Pairs the two datagrams of a command (its length in ASCII decimal, then the
// command text) per sender, so that senders whose datagrams interleave, or a
// sender that never sends its command, cannot take another's command or stop
// the socket. Pure: no I/O; time is passed in.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct DatagramSender {
  struct sockaddr_storage addr;
  socklen_t len = 0;
  bool operator==(const DatagramSender& other) const;
};

class CommandAssembler {
 public:
  enum class Kind {
    dropped,  // an empty datagram that no length waits for: nothing to do
    pending,  // a length datagram was taken; its command is awaited
    command,  // a whole command: text holds it
    refused,  // a refused exchange: text holds the reason, the sender gets "ERROR:" reason
  };
  struct Result {
    Kind kind;
    std::string text;
  };

  static constexpr int kMaxLengthDigits = 5;
  static constexpr size_t kMaxPending = 64;      // senders awaited at once
  static constexpr double kPendingTimeout = 10;  // logical seconds

  Result feed(const DatagramSender& from, std::string_view datagram, double now);
  size_t pending_count() const { return pending_.size(); }

  // Reads a length datagram: the length (0 announces an empty command), or -1
  // with a reason.
  static long parse_length(std::string_view datagram, std::string* reason);

 private:
  struct Pending {
    DatagramSender from;
    long length;         // -1 when refused
    std::string reason;  // why the exchange is refused
    double since;
  };
  void expire(double now);
  std::vector<Pending> pending_;
};
