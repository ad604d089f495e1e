// Reading of messages kept in the SIM or the modem memory ("+CMTI:", sweeps).
#pragma once

void CMGR_read_all_CMTI(const char* text);
void CMTI_add_to_queue(int index);
void CMTI_process_queue();
void CMGR_read_message(int index);
int CMGR_parse_message(const char* text, char* sender);
int PDU_CMGR_parse_message(const char* text);
void deletesms(int index);
void process_rec_unread();
void CMGL_read_all_stored_messages();
void CMGL_parse_indexes(const char* text);
int set_reading_location(int location);
int check_store_location();
