// The PDU encoder and sender, and the PDU decoder of received messages.
#pragma once

struct sendqueue_node;

int PDU_format_phonenumber(const char* number, char* out, int out_size);
int PDU_format_data(char* out, int out_size, sendqueue_node* node);
int PDU_sendsms(int fd, sendqueue_node* node);
int PDU_parse_msg_data(const char* pdu, int length);
