// The send queue's promise about a node, checked by the targets that queue
// jobs: its spans, cut one by one as the senders cut them, cover its text.
#pragma once

#include "mdmlink/send/send_queue.h"
#include "mdmlink/send/span_marker.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline void check_spans_cover(sendqueue_node node) {
  FUZZ_CHECK(node.total_spans >= 1);
  const bool pdu = node.pdu_mode_status == 1;
  int covered = 0;
  for (node.span = 1; node.span <= node.total_spans; ++node.span) {
    node.span_pos = covered;
    const int len = pdu ? pdu_span_text_length(node) : span_cut_length(node, span_base_reserve(node.enctype, false));
    FUZZ_CHECK(len > 0 || node.sms_len == 0);
    covered += len;
    FUZZ_CHECK(covered <= node.sms_len);
  }
  FUZZ_CHECK(covered == node.sms_len);
}

}  // namespace fuzz
