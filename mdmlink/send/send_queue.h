// The send queue, the send loop and the text-mode sender.
#pragma once

struct sendqueue_node {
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

// ---- shared by the two senders ------------------------------------------------

// One "AT+CMGS" dialogue for a span: command, ">" prompt, body, final answer,
// with the attempt, congestion and disabled-modem rules of both senders.
// `source` and `func` name the caller in the log lines.
struct send_dialogue {
  const char* source;
  const char* func;
  const char* command;        // "AT+CMGS=...\r"
  const char* body;           // written after the prompt, terminator included
  int body_len;
  bool body_as_command;       // written with at_command_write (else write_bytes_to_modem)
  bool log_before_command;    // the text sender's "Write AT+CMGS=<number>" line
};
// 1 when the modem accepted the span, -1 when it did not.
int send_attempt_loop(int fd, sendqueue_node* node, const send_dialogue& dialogue);

// ---- seams for tests ----------------------------------------------------------

// The senders and modem calls the send loop uses; the senders take `reset` too.
struct sendqueue_ops {
  int (*text_send)(int fd, sendqueue_node* node);
  int (*pdu_send)(int fd, sendqueue_node* node);
  void (*reset)(int fd);
  int (*set_format)(int fd, int format);
};
// Replaces the operations (tests); nullptr restores the real ones.
void sendqueue_set_ops(const sendqueue_ops* ops);
const sendqueue_ops& sendqueue_current_ops();

// A job path is taken only below /tmp/ and without "..": the queue deletes it.
bool sendqueue_job_path_acceptable(const char* path);
