// The reports of the http-client.
#include "msgcore/server/lb_report.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

using Kind = LbReport::Kind;

// Checks how parse_lb_report sorts a text report into ignored, job_request, outcome or refused,
// and which values it takes from it. Kinds runs a table of reports through the parser, while the
// other tests look at the address fields and at a NUL inside a datagram.
struct Case {
  const char* report;
  Kind kind;
  bool request;
  long job_id;
  int mode;
};

TEST(LbReport, Kinds) {
  const Case cases[] = {
      {"LB_UP", Kind::ignored, false, 0, 0},
      {"LB_OK LB_UP", Kind::ignored, false, 0, 0},
      {"HELLO", Kind::ignored, false, 0, 0},
      {"", Kind::ignored, false, 0, 0},
      {"LB_OK", Kind::job_request, false, 0, 0},
      {"LB_OK request", Kind::job_request, true, 0, 0},
      {"LB_OK requested", Kind::job_request, true, 0, 0},
      {"LB_OK status", Kind::ignored, false, 0, 0},
      {"LB_OK request 17", Kind::refused, true, 0, 0},
      {"LB_OK request 17 2", Kind::outcome, true, 17, 2},
      {"LB_OK done 17 2", Kind::outcome, false, 17, 2},
      {"LB_OK request 9 1 42", Kind::outcome, true, 9, 1},
      {"LB_OK request 9 1", Kind::outcome, true, 9, 1},  // an empty value
      {"LB_OK request 9 -1 ERROR:timeout", Kind::outcome, true, 9, -1},
      {"LB_OK request 9 -1", Kind::outcome, true, 9, -1},
      {"LB_OK request 5 0 10.0.0.2:3:4", Kind::outcome, true, 5, 0},
      {"LB_OK request 5 0 10.0.0.2:3", Kind::refused, true, 5, 0},
      {"LB_OK request 5 0 10.0.0.2", Kind::refused, true, 5, 0},
      {"LB_OK request 5 0", Kind::refused, true, 5, 0},
      {"LB_OK request 0 7 x", Kind::outcome, true, 0, 7},
  };
  for (const Case& c : cases) {
    LbReport r = parse_lb_report(c.report);
    EXPECT_EQ(r.kind, c.kind) << c.report;
    // An ignored report without fields has nothing more to compare; one with fields still has its
    // request flag checked.
    if (r.kind == Kind::ignored && r.fields.empty()) continue;
    EXPECT_EQ(r.request, c.request) << c.report;
    // Job id and mode are compared for outcomes only, so those columns have no effect in other
    // rows.
    if (r.kind == Kind::outcome) {
      EXPECT_EQ(r.job_id, c.job_id) << c.report;
      EXPECT_EQ(r.mode, c.mode) << c.report;
    }
    if (r.kind == Kind::refused) {
      EXPECT_FALSE(r.reason.empty()) << c.report;
    }
  }
}

TEST(LbReport, AddressReportFields) {
  LbReport r = parse_lb_report("LB_OK request 5 0 192.168.1.20:77:3");
  ASSERT_EQ(r.kind, Kind::outcome);
  // inet_addr gives network byte order, so r.ip must hold that order too.
  EXPECT_EQ(r.ip, inet_addr("192.168.1.20"));
  EXPECT_EQ(r.value, 77);
  EXPECT_EQ(r.count, 3);
}

TEST(LbReport, DatagramIsReadUpToItsNul) {
  // The explicit length of 18 carries the NUL and the text behind it into the parser; a plain
  // literal would end at the NUL.
  LbReport r = parse_lb_report(std::string_view("LB_OK\0 request 1 2", 18));
  EXPECT_EQ(r.kind, Kind::job_request);
  EXPECT_EQ(r.fields.size(), 1u);
}

}  // namespace
