// Reception of messages the modem delivers straight to the line ("+CMT:").
#pragma once

void receive_new_sms();
void read_all_sms_from_buffer(const char* text);
void parse_CMT_message(const char* text);
int PDU_CMT_parse_msg(const char* text);
