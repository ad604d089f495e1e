// Placeholder until the module is built; replaced by its real implementation.
#include "mdmlink/PDU.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int PDU_format_phonenumber(const char* number, char* out, int out_size) { return -1; }
int PDU_format_data(char* out, int out_size, sendqueue_node* node) { return -1; }
int PDU_sendsms(int fd, sendqueue_node* node) { return -1; }
int PDU_parse_msg_data(const char* pdu, int length) { return -1; }
