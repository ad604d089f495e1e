// The fixture both sender tests share: a scripted modem line, a fake clock
// that ends a wait at once when the modem has nothing more to say, a counted
// modem reset, and the nodes a test made, freed at the end.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mdmlink/pdu/PDU.h"
#include "mdmlink/modem/modem_init.h"
#include "mdmlink/send/send_queue.h"
#include "tests/mdmlink/send_fake_modem.h"
#include "tests/mdmlink/send_test_support.h"

namespace sendtest {

class SenderTest : public SendQueueTest {
 protected:
  void SetUp() override {
    SendQueueTest::SetUp();
    resets = 0;
    static const sendqueue_ops kOps = {textmode_sendsms, PDU_sendsms, counting_reset,
                                       set_message_format};
    sendqueue_set_ops(&kOps);
    platform::set_clock(&clock_);
    g_mdm.ttyfd = modem_.line();
    g_mdm.intl_max_digits = 0;
    g_mdm.sent_count = 0;
  }
  void TearDown() override {
    for (auto* n : nodes_) free_node(n);
    g_mdm.ttyfd = -1;
    platform::set_clock(nullptr);
    SendQueueTest::TearDown();
  }
  // A node for one recipient with its spans calculated.
  sendqueue_node* node(const std::string& number, const std::string& text, int enctype = 0) {
    sendqueue_node* n = new_node();
    std::snprintf(n->send_number, sizeof n->send_number, "%s", number.c_str());
    n->enctype = enctype;
    set_text(n, text);
    sendqueue_node_calc_spans(n);
    nodes_.push_back(n);
    return n;
  }

  inline static int resets = 0;  // modem resets the senders asked for
  AnsweringClock clock_;
  FakeModem modem_{&clock_};
  std::vector<sendqueue_node*> nodes_;

 private:
  static void counting_reset(int) { ++resets; }
};

}  // namespace sendtest
