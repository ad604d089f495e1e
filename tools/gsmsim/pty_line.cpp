// The simulator's pseudo-terminal and the device link to its slave.
#include "tools/gsmsim/pty_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace gsmsim {

bool PtyLine::open() {
  // Dropping a line that is still open keeps its descriptors from leaking when a second call
  // replaces them.
  close();
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    std::perror("gsmsim: pseudo-terminal");
    close();
    return false;
  }
  slave_name_ = ptsname(master_);
  slave_ = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
  if (slave_ < 0) {
    std::perror("gsmsim: slave");
    close();
    return false;
  }
  struct termios tio;
  if (tcgetattr(slave_, &tio) == 0) {
    // Raw mode stops the terminal from echoing input, translating line endings or waiting for
    // whole lines, so bytes pass unchanged.
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::unlink(link_.c_str());
  if (::symlink(slave_name_.c_str(), link_.c_str()) != 0) {
    std::perror(("gsmsim: symlink " + link_).c_str());
    close();
    return false;
  }
  return true;
}

void PtyLine::close() {
  // With both ends closed the link path is left alone, so a repeated call or the destructor cannot
  // remove an entry that something else has put there since.
  if (master_ < 0 && slave_ < 0) return;
  ::unlink(link_.c_str());
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
}

}  // namespace gsmsim
