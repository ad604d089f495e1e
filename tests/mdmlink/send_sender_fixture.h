// The fixture both sender tests share: a scripted modem line, a fake clock
// that ends a wait at once when the modem has nothing more to say, a counted
// modem reset, and the nodes a test made, freed at the end.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mdmlink/send/send_queue.h"
#include "tests/mdmlink/send_fake_modem.h"
#include "tests/mdmlink/send_test_support.h"

namespace sendtest {

class SenderTest : public SendQueueTest {
 protected:
  void SetUp() override {
    SendQueueTest::SetUp();
    resets = 0;
    queue().ops.reset = [] { ++resets; };
    platform::set_clock(&clock_);
    p().channel.set_fd(modem_.line());
  }
  void TearDown() override {
    for (auto* n : nodes_) free_node(n);
    p().channel.set_fd(-1);
    platform::set_clock(nullptr);
    SendQueueTest::TearDown();
  }
  // A node for one recipient with its spans calculated.
  sendqueue_node* node(const std::string& number, const std::string& text, int enctype = 0) {
    sendqueue_node* n = new_node();
    std::snprintf(n->send_number, sizeof n->send_number, "%s", number.c_str());
    n->enctype = enctype;
    set_text(n, text);
    queue().sendqueue_node_calc_spans(n);
    nodes_.push_back(n);
    return n;
  }

  inline static int resets = 0;  // modem resets the senders asked for
  AnsweringClock clock_;
  FakeModem modem_{&clock_};
  std::vector<sendqueue_node*> nodes_;
};

}  // namespace sendtest
