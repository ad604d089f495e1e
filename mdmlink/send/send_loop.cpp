// The send loop: the front job of the queue sent span by span and recipient by
// recipient, its outcome kept in the node and reported when the job ends.
#include <cstdio>

#include "common/logging.h"
#include "common/platform.h"
#include "common/wire.h"
#include "mdmlink/pdu/PDU.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem_init.h"
#include "mdmlink/send/send_queue.h"
#include "mdmlink/server/server_channel.h"

namespace {

constexpr const char* kSource = "send_queue";
constexpr int kAllowSendSeconds = 360;

const sendqueue_ops kRealOps = {textmode_sendsms, PDU_sendsms, resetmodem, set_message_format};
const sendqueue_ops* g_ops = &kRealOps;

// Ends the front job through a failure path and resets the modem.
int fail_front_and_reset(int fd) {
  sendqueue_front_done(-3);
  MLOG_P(3, "Message failed max retries, reseting modem");
  g_ops->reset(fd);
  return -1;
}

void log_done_with_error(const sendqueue_node* node) {
  MLOG_D(5, "Job done. Set job status to Done with Error. Msg ID: %d, prev status: %d",
         node->msg_id, node->api_job_stat);
}

// One span to the current recipient, in the format the node was queued with;
// the modem goes back to the configured format afterwards.
int send_one_span(int fd, sendqueue_node* front) {
  int result;
  if (front->pdu_mode_status == 1) {
    if (g_mdm.modem_pdu_mode != 1) g_ops->set_format(fd, 1);
    MLOG_D(3, "Send front to pdu_sendsms");
    MLOG_P(5, "Before Send: sendqueue_front address: %p", static_cast<void*>(front));
    MLOG_P(5, "Before Send: sendqueue_front->sms_text: [%s], address: %p", front->sms_text,
           static_cast<void*>(front->sms_text));
    result = g_ops->pdu_send(fd, front);
    MLOG_P(5, "After Send: sendqueue_front address: %p", static_cast<void*>(front));
    MLOG_P(5, "After Send: sendqueue_front->sms_text: [%s], address: %p", front->sms_text,
           static_cast<void*>(front->sms_text));
  } else {
    if (g_mdm.modem_pdu_mode != 0) g_ops->set_format(fd, 0);
    MLOG_D(3, "Send front to textmode_sendsms");
    result = g_ops->text_send(fd, front);
  }
  if (g_mdm.modem_pdu_mode != g_mdm.pdu_mode_status_config)
    g_ops->set_format(fd, g_mdm.pdu_mode_status_config);
  return result;
}

}  // namespace

void sendqueue_set_ops(const sendqueue_ops* ops) { g_ops = ops ? ops : &kRealOps; }
const sendqueue_ops& sendqueue_current_ops() { return *g_ops; }

void sendqueue_message_failed(int, sendqueue_node* node) {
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

void sendqueue_front_done(int status) {
  sendqueue_node* front = g_mdm.sendqueue_front;
  MLOG_P(2, "Front node of queue done. Status: %d", status);
  MLOG_P(4, "Send PJB to SMS Server.");
  request_pending_jobs();
  if (!front) return;
  if (front->msg_id > 0) {
    const std::string report = wire::job_report(static_cast<unsigned int>(front->msg_id), front->api_job_stat);
    MLOG_P(4, "Send message to SMS Server: [%s]", report.c_str());
    msgcore_send_message(report.c_str());
  }
  g_mdm.sendqueue_front = front->next;
  if (!g_mdm.sendqueue_front) g_mdm.sendqueue_rear = nullptr;
  sendqueue_node_free(front);
  g_mdm.recipients_done = 0;
}

int sendqueue_send_next(int fd) {
  sendqueue_node* front = g_mdm.sendqueue_front;
  if (!front) return -1;
  sendqueue_node_display(front);

  if (!g_mdm.modem_enabled) {
    if (platform::now_s() - g_mdm.disabled_since <= kAllowSendSeconds) return -1;
    MLOG_D(3, "Allow Send period timed out. Fail message.");
    sendqueue_message_failed(fd, front);
    return fail_front_and_reset(fd);
  }

  for (;;) {
    MLOG_D(3, "Start of send loop");
    if (send_one_span(fd, front) < 0) {
      sendqueue_message_failed(fd, front);
      ++g_mdm.recipients_done;
      if (g_mdm.recipients_done >= front->no_of_recp) {
        log_done_with_error(front);
        front->api_job_stat = 1;
        return fail_front_and_reset(fd);
      }
      if (sendqueue_node_get_next_number(front) != 1) {
        log_done_with_error(front);
        front->api_job_stat = 1;
        MLOG_D(2,
               "Unable to access file for send numbers, removing job and marking remaining sends "
               "of job as errors! Filename: [%s]",
               front->filename);
        return fail_front_and_reset(fd);
      }
      MLOG_P(3, "Message failed max retries, reseting modem");
      g_ops->reset(fd);
      front->span = 1;
      front->span_pos = 0;
      continue;
    }

    ++front->span;
    if (front->span <= front->total_spans) {
      front->span_pos += front->last_span_len;
      front->last_span_len = 0;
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
    ++g_mdm.recipients_done;
    ++g_mdm.smsCount;
    if (g_mdm.recipients_done >= front->no_of_recp) {
      MLOG_D(2, "Call sendqueue_front_done");
      sendqueue_front_done(0);
      return 1;
    }
    if (sendqueue_node_get_next_number(front) != 1) {
      MLOG_D(2,
             "Unable to access file for send numbers, removing job and marking remaining sends of "
             "job as errors! Filename: [%s]",
             front->filename);
      sendqueue_message_failed(fd, front);
      sendqueue_front_done(-3);
      return -1;
    }
    front->span = 1;
    front->span_pos = 0;
    front->last_span_len = 0;
  }
}
