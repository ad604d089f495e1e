// Modem initialisation, reset, the user init strings, format and character set,
// and the reaction to the modem's SIM and readiness indications.
#pragma once

void resetmodem(int fd);
void resetmodem2(int fd, const char* command);
int init_modem(int fd);
int issue_init_commands(int fd);
void issue_modem_init_strings();
void get_pdu_mode();
int fix_baud_rate(int fd);
int set_message_format(int fd, int format);
int set_modem_encoding(int encoding);
void update_sim_status(const char* text);
void check_allow_send_timeout(int fd);
// The encoding an init-strings value ("AT+CSCS=...\n", newline included) puts
// the modem into: 0, 1 or 2; -1 for any other text.
int initstring_encoding(const char* value);
