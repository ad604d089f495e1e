// Placeholder until the module is built; replaced by its real implementation.
#include "mdmlink/receive_stored_sms.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

// Gives every stored-message function an empty body so that callers link: nothing is read, queued
// or deleted, the functions returning int answer -1 for any argument, and the sender buffer stays
// unwritten.
void CMGR_read_all_CMTI(const char* text) {  }
void CMTI_add_to_queue(int index) {  }
void CMTI_process_queue() {  }
void CMGR_read_message(int index) {  }
int CMGR_parse_message(const char* text, char* sender) { return -1; }
int PDU_CMGR_parse_message(const char* text) { return -1; }
void deletesms(int index) {  }
void process_rec_unread() {  }
void CMGL_read_all_stored_messages() {  }
void CMGL_parse_indexes(const char* text) {  }
int set_reading_location(int location) { return -1; }
int check_store_location() { return -1; }
