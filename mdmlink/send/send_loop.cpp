// The send loop: the front job of the queue sent span by span and recipient by
// recipient, its outcome kept in the node and reported when the job ends.
#include <cstdio>

#include "common/logging.h"
#include "common/platform.h"
#include "common/wire.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/send/job_progress.h"
#include "mdmlink/send/send_queue.h"
#include "mdmlink/server/server_link.h"

namespace {

constexpr const char* kSource = "send_queue";
constexpr int kAllowSendSeconds = 360;
constexpr const char* kSendNext = "sendqueue_send_next";  // the lines of its steps carry its name

// The recipients so far are finished: a reload after a restart goes on with
// the next one.
void save_progress(const sendqueue_node* node) {
  if (node->filename[0] != '\0') job_progress_save(node->filename, {node->api_job_stat, node->filepos});
}

void log_done_with_error(const sendqueue_node* node) {
  NAMED_LOG_D(kSendNext, 5, "Job done. Set job status to Done with Error. Msg ID: %d, prev status: %d", node->msg_id,
              node->api_job_stat);
}

}  // namespace

SendQueue::SendQueue(Modem& modem, ServerLink& server, DialingLimit& dialing, Reception& reception)
    : modem_(modem), channel_(modem.channel()), server_(server), dialing_(dialing), reception_(reception) {
  use_real_ops();
}

SendQueue::~SendQueue() { drop_all(); }

void SendQueue::use_real_ops() {
  ops.text_send = [this](sendqueue_node* n) { return textmode_sendsms(n); };
  ops.pdu_send = [this](sendqueue_node* n) { return PDU_sendsms(n); };
  ops.reset = [this] { modem_.resetmodem(); };
  ops.set_format = [this](int format) { return modem_.set_message_format(format); };
}

// Ends the front job through a failure path and resets the modem, unless the
// failure was a number refused before the modem was asked.
int SendQueue::fail_front_and_reset(bool reset) {
  sendqueue_front_done(-3);
  if (!reset) return -1;
  NAMED_LOG_P(kSendNext, 3, "Message failed max retries, reseting modem");
  ops.reset();
  return -1;
}

// One span to the current recipient, in the format the node was queued with;
// the modem goes back to the configured format afterwards.
int SendQueue::send_one_span(sendqueue_node* front) {
  int result;
  if (front->pdu_mode_status == 1) {
    if (modem_.modem_pdu_mode != 1) ops.set_format(1);
    NAMED_LOG_D(kSendNext, 3, "Send front to pdu_sendsms");
    NAMED_LOG_P(kSendNext, 5, "Before Send: sendqueue_front address: %p", static_cast<void*>(front));
    NAMED_LOG_P(kSendNext, 5, "Before Send: sendqueue_front->sms_text: [%s], address: %p", front->sms_text,
                static_cast<void*>(front->sms_text));
    result = ops.pdu_send(front);
    NAMED_LOG_P(kSendNext, 5, "After Send: sendqueue_front address: %p", static_cast<void*>(front));
    NAMED_LOG_P(kSendNext, 5, "After Send: sendqueue_front->sms_text: [%s], address: %p", front->sms_text,
                static_cast<void*>(front->sms_text));
  } else {
    if (modem_.modem_pdu_mode != 0) ops.set_format(0);
    NAMED_LOG_D(kSendNext, 3, "Send front to textmode_sendsms");
    result = ops.text_send(front);
  }
  if (modem_.modem_pdu_mode != modem_.pdu_mode_status_config) ops.set_format(modem_.pdu_mode_status_config);
  return result;
}

void SendQueue::sendqueue_message_failed(sendqueue_node* node) {
  if (node->api_job_stat == -1) {
    MLOG_D(5, "Set job status to Error. Msg ID: %d, prev status: %d", node->msg_id,
           node->api_job_stat);
    node->api_job_stat = 4;
  } else if (node->api_job_stat == 0) {
    MLOG_D(5, "Set job status to Done with Error. Msg ID: %d, prev status: %d", node->msg_id,
           node->api_job_stat);
    node->api_job_stat = 1;
  }
  char empty[] = "";
  sms_log(node->send_number, "FAILED TO", "faillog", node->sms_text ? node->sms_text : empty);
}

// The job's outcome is held on disk before the job leaves it: a kill in
// between neither loses the outcome nor sends the job a second time.
void SendQueue::sendqueue_front_done(int status) {
  sendqueue_node* front = sendqueue_front;
  MLOG_P(2, "Front node of queue done. Status: %d", status);
  std::string report;
  if (front && front->msg_id > 0) report = wire::job_report(static_cast<unsigned int>(front->msg_id), front->api_job_stat);
  const bool held = !report.empty() && server_.hold_report(report.c_str(), front->filename);
  if (front) {
    sendqueue_front = front->next;
    if (!sendqueue_front) sendqueue_rear = nullptr;
    sendqueue_node_free(front);
  }
  MLOG_P(4, "Send PJB to SMS Server.");
  server_.request_pending_jobs(false);
  if (!report.empty()) {
    MLOG_P(4, "Send message to SMS Server: [%s]", report.c_str());
    if (held) {
      server_.resend_unsent_reports(true);
    } else {
      server_.msgcore_send_message(report.c_str());
    }
  }
  recipients_done = 0;
}

int SendQueue::sendqueue_send_next() {
  sendqueue_node* front = sendqueue_front;
  if (!front) return -1;
  sendqueue_node_display(front);

  if (!modem_.modem_enabled) {
    if (platform::now_s() - modem_.disabled_since <= kAllowSendSeconds) return -1;
    MLOG_D(3, "Allow Send period timed out. Fail message.");
    sendqueue_message_failed(front);
    return fail_front_and_reset();
  }

  for (;;) {
    MLOG_D(3, "Start of send loop");
    const int sent = send_one_span(front);
    if (sent < 0) {
      // A refused number says nothing about the modem: no reset for it.
      const bool reset = sent != kSendNumberRefused;
      sendqueue_message_failed(front);
      ++recipients_done;
      if (recipients_done >= front->no_of_recp) {
        log_done_with_error(front);
        front->api_job_stat = 1;
        return fail_front_and_reset(reset);
      }
      save_progress(front);
      if (sendqueue_node_get_next_number(front) != 1) {
        log_done_with_error(front);
        front->api_job_stat = 1;
        MLOG_D(2,
               "Unable to access file for send numbers, removing job and marking remaining sends "
               "of job as errors! Filename: [%s]",
               front->filename);
        return fail_front_and_reset(reset);
      }
      if (reset) {
        MLOG_P(3, "Message failed max retries, reseting modem");
        ops.reset();
      } else {
        MLOG_D(3, "Recipient refused: [%s]. Going on with the next one.", front->send_number);
      }
      front->span = 1;
      front->span_pos = 0;
      continue;
    }

    // The modem took the span; what waited for its exchange goes out once it
    // is recorded (kept in memory, or on disk for the recipient or the job).
    ++front->span;
    if (front->span <= front->total_spans) {
      front->span_pos += front->last_span_len;
      front->last_span_len = 0;
      channel_.run_follow_ups();
      continue;
    }
    // The recipient has the whole message.
    if (front->api_job_stat == -1) {
      MLOG_D(5, "Set job status to Done. Msg ID: %d, prev status: %d", front->msg_id,
             front->api_job_stat);
      front->api_job_stat = 0;
    } else if (front->api_job_stat == 4) {
      MLOG_D(5, "Set job status to Done with Error. Msg ID: %d, prev status: %d", front->msg_id,
             front->api_job_stat);
      front->api_job_stat = 1;
    }
    ++recipients_done;
    ++modem_.stats.smsCount;
    if (recipients_done >= front->no_of_recp) {
      MLOG_D(2, "Call sendqueue_front_done");
      sendqueue_front_done(0);
      channel_.run_follow_ups();
      return 1;
    }
    save_progress(front);
    channel_.run_follow_ups();
    if (sendqueue_node_get_next_number(front) != 1) {
      MLOG_D(2,
             "Unable to access file for send numbers, removing job and marking remaining sends of "
             "job as errors! Filename: [%s]",
             front->filename);
      sendqueue_message_failed(front);
      sendqueue_front_done(-3);
      return -1;
    }
    front->span = 1;
    front->span_pos = 0;
    front->last_span_len = 0;
  }
}
