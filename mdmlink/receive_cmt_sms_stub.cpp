// Placeholder until the module is built; replaced by its real implementation.
#include "mdmlink/receive_cmt_sms.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

void receive_new_sms() {  }
void read_all_sms_from_buffer(const char* text) {  }
void parse_CMT_message(const char* text) {  }
int PDU_CMT_parse_msg(const char* text) { return -1; }
