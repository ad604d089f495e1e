// The send queue, the send loop and the text-mode sender.
#pragma once

// One entry of a singly linked list, tied to the rest by next. No member has an initial value, so
// a node declared as a local holds indeterminate pointers and numbers until it is filled in.
struct sendqueue_node {
  // Holds at most 49 characters and the terminating zero.
  char filename[50];
  sendqueue_node* next;
  int priority;
  int enctype;
  int api_job_stat;
  int msg_id;
  int no_of_recp;
  int total_spans;
  int max_span_len;
  int span_pdu_ref;
  int span;
  int span_pos;
  int last_span_len;
  int pdu_mode_status;
  int pdu_combine_send;
  int filepos;
  char send_number[51];
  int sms_len;
  // A bare pointer: copying a node copies the address and not the text, so both copies then refer
  // to the same characters.
  char* sms_text;
};

void sendqueue_jobs_process_cmd(const char* command);
void sendqueue_jobs_add_all_unfinished_jobs_file();
void sendqueue_node_clear(sendqueue_node* node);
int sendqueue_node_fill_from_message(const char* command, sendqueue_node* node);
int sendqueue_node_fill_from_file(const char* command, sendqueue_node* node);
int sendqueue_node_calc_spans(sendqueue_node* node);
int sendqueue_queue_add_node(sendqueue_node* node);
int sendqueue_node_get_next_number(sendqueue_node* node);
void sendqueue_jobs_add_file(sendqueue_node* node);
void sendqueue_jobs_remove_file(sendqueue_node* node);
void sendqueue_node_free(sendqueue_node* node);
void sendqueue_node_display(sendqueue_node* node);

int sendqueue_send_next(int fd);
void sendqueue_message_failed(int fd, sendqueue_node* node);
void sendqueue_front_done(int status);

int textmode_sendsms(int fd, sendqueue_node* node);
