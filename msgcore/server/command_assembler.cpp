/*
 * Turns a stream of datagrams from many senders into whole commands, holding at most one awaited
 * exchange per sender. Each datagram first expires old exchanges, then either completes the one
 * its sender has open or opens a new one as a length. Completing always removes the entry, so the
 * sender's next datagram is read as a length again.
 */
#include "msgcore/server/command_assembler.h"

#include <cstring>

bool DatagramSender::operator==(const DatagramSender& other) const {
  // Only the first len bytes are compared, as the rest of the storage need not be filled in.
  return len == other.len && std::memcmp(&addr, &other.addr, len) == 0;
}

// Accepts digits with blanks around them: " 12\r\n" gives 12. The reason is written only on
// failure, and feed relies on that to tell a good length from a bad one.
long CommandAssembler::parse_length(std::string_view datagram, std::string* reason) {
  // Trailing NULs and line ends that some senders add are not part of the number.
  size_t end = datagram.size();
  while (end > 0 && (datagram[end - 1] == '\0' || datagram[end - 1] == '\n' ||
                     datagram[end - 1] == '\r' || datagram[end - 1] == ' ')) {
    --end;
  }
  // Leading blanks are skipped, as a decimal reader of the length would.
  size_t begin = 0;
  while (begin < end && (datagram[begin] == ' ' || datagram[begin] == '\t')) ++begin;
  std::string_view digits = datagram.substr(begin, end - begin);
  if (digits.empty()) {
    *reason = "invalid command length";
    return -1;
  }
  for (char c : digits) {
    if (c < '0' || c > '9') {
      *reason = "invalid command length";
      return -1;
    }
  }
  // Five digits allow at most 99999, so the sum below cannot overflow. Leading zeros count as
  // digits: "000012" is refused.
  if (digits.size() > static_cast<size_t>(kMaxLengthDigits)) {
    *reason = "command length of more than 5 digits";
    return -1;
  }
  long length = 0;
  for (char c : digits) length = length * 10 + (c - '0');
  return length;
}

void CommandAssembler::expire(double now) {
  for (size_t i = 0; i < pending_.size();) {
    // An entry stamped later than now means the clock was set back; it goes too, since its age can
    // no longer be told.
    if (now - pending_[i].since > kPendingTimeout || now < pending_[i].since) {
      pending_.erase(pending_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

CommandAssembler::Result CommandAssembler::feed(const DatagramSender& from,
                                                std::string_view datagram, double now) {
  expire(now);
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (!(pending_[i].from == from)) continue;
    Pending p = std::move(pending_[i]);
    pending_.erase(pending_.begin() + static_cast<long>(i));
    // A bad length is answered only now, with its command consumed, so that the command text is
    // not mistaken for a new length.
    if (!p.reason.empty()) return {Kind::refused, p.reason};
    // An empty command is a command: the dispatcher answers it.
    if (datagram.empty()) return {Kind::command, ""};
    if (datagram.size() < static_cast<size_t>(p.length)) {
      return {Kind::refused, "command shorter than announced"};
    }
    // Anything beyond the announced length is cut: 3 with "abcdef" gives "abc". A NUL inside ends
    // the command earlier.
    std::string_view text = datagram.substr(0, static_cast<size_t>(p.length));
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    return {Kind::command, std::string(text)};
  }
  if (datagram.empty()) return {Kind::dropped, ""};  // no length waits for it
  Pending p;
  p.from = from;
  p.since = now;
  p.length = parse_length(datagram, &p.reason);
  // New entries go to the back, so the front one is the oldest and makes room when 64 are waiting.
  if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
  pending_.push_back(std::move(p));
  return {Kind::pending, ""};
}
