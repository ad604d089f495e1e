// The serial port of the modem: opening it and its line settings.
#pragma once

#include <termios.h>

// Opens and configures the modem's serial device (115200 8N1, RTS/CTS, raw);
// the descriptor, or -1.
int getserialfd(const char* device);

// The description of a serial port; the modem process fills only the device,
// so the defaults below give 115200 8N1 with RTS/CTS.
struct serial_settings {
  char device[52];
  int baud;
  int data_bits;
  int stop_bits;
  char flow_control[20];  // "RTS_CTS" or "NONE"
  char parity[24];        // "ODD", "EVEN", anything else: none
};

// The line settings a serial_settings record stands for (raw mode, receiver
// on, modem control lines ignored, reads return at once). `base` is what the
// port had; only the fields that matter are changed.
struct termios serial_line_settings(const serial_settings& settings, const struct termios& base);
// The terminal speed code for a baud rate (115200 for 0 and unknown rates).
speed_t serial_speed_code(int baud);
