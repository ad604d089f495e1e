// The send queue, the send loop and the two senders (text mode, PDU mode).
#pragma once

#include <functional>

#include "mdmlink/channel/at_channel.h"

struct DialingLimit;
class Modem;
class Reception;
class ServerLink;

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

// ---- nodes and job files: no queue state (send_queue.cpp, job_files.cpp) ----
void sendqueue_node_clear(sendqueue_node* node);
int sendqueue_node_fill_from_message(const char* command, sendqueue_node* node);
int sendqueue_node_fill_from_file(const char* command, sendqueue_node* node);
int sendqueue_node_get_next_number(sendqueue_node* node);
void sendqueue_jobs_add_file(sendqueue_node* node);
void sendqueue_jobs_remove_file(sendqueue_node* node);
void sendqueue_node_free(sendqueue_node* node);
void sendqueue_node_display(sendqueue_node* node);
// A job path is taken only below /tmp/ and without "..": the queue deletes it.
bool sendqueue_job_path_acceptable(const char* path);

int PDU_format_phonenumber(const char* number, char* out, int out_size);
// Text length L of the node's current span, by the shared span rule
// (mdmlink/send/span_marker.h) with the reserve of the node's encoding and joining.
int pdu_span_text_length(const sendqueue_node& node);
// Whether the node's spans are joined with a concatenation header.
bool pdu_span_joined(const sendqueue_node& node);

// What a sender returns for a number it refused before writing anything to the
// modem (no digit, over the dialing limit): the recipient fails, but the
// modem is not to blame and is not reset.
constexpr int kSendNumberRefused = -2;

// The message-log line of a send, from a copy (the logger may cut the text).
void message_log(const char* number, const char* direction, const char* log_name, const char* text);

// The final answer to a message body: 1 sent, 2 error, 4 congestion, 0 anything else.
int classify_send_response(const at::Answer& answer);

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

class SendQueue {
 public:
  SendQueue(Modem& modem, ServerLink& server, DialingLimit& dialing, Reception& reception);
  ~SendQueue();  // frees the nodes (their job files stay)
  SendQueue(const SendQueue&) = delete;
  SendQueue& operator=(const SendQueue&) = delete;

  sendqueue_node* sendqueue_front = nullptr;
  sendqueue_node* sendqueue_rear = nullptr;
  int recipients_done = 0;
  int pdu_ref_counter = 4;

  // ---- the queue (send_queue.cpp) ---------------------------------------------
  void sendqueue_jobs_process_cmd(const char* command);
  void sendqueue_jobs_add_all_unfinished_jobs_file();
  int sendqueue_node_calc_spans(sendqueue_node* node);
  int sendqueue_queue_add_node(sendqueue_node* node);
  // Frees every node without touching job files or the unfinished-jobs list.
  void drop_all();

  // ---- the send loop (send_loop.cpp) ------------------------------------------
  int sendqueue_send_next();
  void sendqueue_message_failed(sendqueue_node* node);
  void sendqueue_front_done(int status);

  // ---- the senders (textmode_send.cpp, pdu_send.cpp, send_dialogue.cpp) -------
  // 1 sent; -1 not accepted; kSendNumberRefused.
  int textmode_sendsms(sendqueue_node* node);
  int PDU_sendsms(sendqueue_node* node);
  int PDU_format_data(char* out, int out_size, sendqueue_node* node);
  int send_attempt_loop(sendqueue_node* node, const send_dialogue& dialogue);  // 1 accepted, -1 not

  // ---- pauses that keep serving the line (send_waits.cpp) ----------------------
  void wait_before_retry(int maxtime, int mintime);
  void wait_for_any_CMT(int seconds);

  // The senders and modem calls the send loop uses; the senders use `reset`
  // too. Real ones by default; tests put their own.
  struct Ops {
    std::function<int(sendqueue_node*)> text_send;
    std::function<int(sendqueue_node*)> pdu_send;
    std::function<void()> reset;
    std::function<int(int)> set_format;
  };
  Ops ops;
  void use_real_ops();

 private:
  int send_one_span(sendqueue_node* front);
  int fail_front_and_reset(bool reset = true);
  void queue_job_from_file(sendqueue_node* node, const char* command, bool broadcast);
  void report_job_failed(int msg_id);
  void fail_unsplittable_job(sendqueue_node* node, int report_id);
  int wait_line(double limit_seconds);

  Modem& modem_;
  AtChannel& channel_;
  ServerLink& server_;
  DialingLimit& dialing_;
  Reception& reception_;
};
