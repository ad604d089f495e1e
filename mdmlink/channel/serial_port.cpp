// The modem's serial port: open, configure, check.
#include "mdmlink/channel/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"

// Opens a serial device given by path and puts it into raw mode. getserialfd checks that the path
// leads to a character device, opens it without blocking, switches to blocking mode, flushes it
// and applies what serial_line_settings derives from the record and the port's present settings.
// The speed comes from serial_speed_code. The caller owns the returned descriptor, and the failure
// paths after the open close it.
static constexpr const char* kSource = "utilities";

speed_t serial_speed_code(int baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    // Also taken for the baud of 0 that getserialfd leaves in its record.
    default: return B115200;
  }
}

struct termios serial_line_settings(const serial_settings& s, const struct termios& base) {
  struct termios t = base;
  speed_t speed = serial_speed_code(s.baud);
  tcflag_t size = CS8;
  if (s.data_bits == 5) size = CS5;
  if (s.data_bits == 6) size = CS6;
  if (s.data_bits == 7) size = CS7;
  // Clears each field before it is set again; CS5 is 0 on Linux, so without this a request for 5
  // data bits would keep the old size.
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | CBAUD);
  t.c_cflag |= size | CREAD | CLOCAL;
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  // Anything but the exact text "NONE" turns RTS/CTS on, the empty string of a zeroed record
  // included.
  if (std::strcmp(s.flow_control, "NONE") != 0) t.c_cflag |= CRTSCTS;
  if (std::strcmp(s.parity, "ODD") == 0) t.c_cflag |= PARENB | PARODD;
  if (std::strcmp(s.parity, "EVEN") == 0) t.c_cflag |= PARENB;
  t.c_iflag = 0;
  t.c_oflag &= ~(OPOST | ONLCR | OCRNL);
  t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ECHOPRT | ISIG |
                 IEXTEN);
  // Makes a read return at once, with 0 bytes if none wait; callers have to wait for readiness
  // first.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return t;
}

int getserialfd(const char* device) {
  serial_settings s;
  std::memset(&s, 0, sizeof s);
  // A null device becomes an empty name and is refused below; longer paths are cut at 51
  // characters.
  std::snprintf(s.device, sizeof s.device, "%s", device != nullptr ? device : "");
  if (s.device[0] == '\0') {
    MLOG_P(3, "Sig_strength: Serial device name not specified\n");
    return -1;
  }
  MLOG_P(5, "In - %s\n", s.device);
  const std::string real = platform::real_path(s.device);
  struct stat st;
  const bool found = ::stat(real.c_str(), &st) == 0;
  if (!found || !S_ISCHR(st.st_mode)) {
    if (!found) {
      MLOG_P(3, "Sig_strength: Serial device does not exists\n");
    } else {
      MLOG_P(3, "Sig_strength: Serial device type 0x%x, is wrong\n",
             static_cast<unsigned>(st.st_mode));
    }
    MLOG_P(3, "Error Opening\n");
    return -1;
  }
  int fd;
  for (;;) {
    // Non-blocking only for the open itself, which could otherwise hang until the carrier signal
    // appears.
    fd = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) break;
    int err = errno;
    MLOG_P(3, "Failed to open serial - %d\n", err);
    // EAGAIN leads to a new try each second without a limit on their number; other errors return
    // -1.
    if (err != EAGAIN) {
      MLOG_P(3, "Sig_strength: Error opening Device!, %d\n", err);
      MLOG_P(3, "Error Opening\n");
      return -1;
    }
    MLOG_P(3, "Sig_strength: Error\n");
    platform::sleep_for(1);
  }
  int flags = ::fcntl(fd, F_GETFL);
  // Removes just O_NONBLOCK, so that later writes wait for room in the output queue instead of
  // failing with EAGAIN.
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    MLOG_P(3, "Error in fcntl on serial port\n");
    ::close(fd);
    return -1;
  }
  tcflush(fd, TCIOFLUSH);
  struct termios base;
  if (tcgetattr(fd, &base) != 0) {
    MLOG_P(3, "Sig_strength: tcgetattr error, errno=%d\n", errno);
    // Gives serial_line_settings a defined base when the present settings cannot be read.
    std::memset(&base, 0, sizeof base);
  }
  MLOG_P(3, "Baud Rate:[%d]\n", s.baud);
  MLOG_P(3, "Flow Control:[%s]\n", s.flow_control);
  struct termios wanted = serial_line_settings(s, base);
  if (tcsetattr(fd, TCSAFLUSH, &wanted) != 0) {
    MLOG_P(3, "Unable to set serial attributes\n");
    ::close(fd);
    return -1;
  }
  struct termios check;
  // Informational only: a failure is logged and the descriptor is still returned.
  if (tcgetattr(fd, &check) != 0) MLOG_P(3, "tcgetattr error, errno=%d\n", errno);
  return fd;
}

