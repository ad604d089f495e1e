// The simulator's end of the modem line: a pseudo-terminal whose slave is
// linked at the device path. It keeps a slave descriptor of its own so that
// the line stays up while the modem process closes and reopens the port. The
// line can go away (as a device that is unplugged) and come back on a new
// terminal.
#pragma once

#include <string>

namespace gsmsim {

class PtyLine {
 public:
  explicit PtyLine(std::string link) : link_(std::move(link)) {}
  ~PtyLine() { close(); }
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // Opens a new terminal and links its slave at the link path; false (with a
  // message on the standard error stream) when that fails.
  bool open();
  // The terminal goes away: both ends closed, the link removed. Whoever has
  // the slave open sees it hung up.
  void close();
  bool is_open() const { return master_ >= 0; }
  int master() const { return master_; }
  const std::string& slave_name() const { return slave_name_; }

 private:
  std::string link_;  // real path of the device link
  std::string slave_name_;
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace gsmsim
