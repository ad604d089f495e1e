// The modem process's end of the two datagram channels to the server.
#pragma once

int start_unix_domain(const char* path);
int msgcore_open_commfd();
int msgcore_send_message(const char* text);
void msgcore_process_cmds();
int request_pending_jobs();
void send_time_setting_sms();
void read_international_dialing();
void normalise_number(char* number);
int number_within_dialing_limit(char* number);
int has_digit(const char* text);
