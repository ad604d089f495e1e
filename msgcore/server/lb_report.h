// Reports of the http-client on port 20207: "LB_UP", "LB_OK" alone, "LB_OK
// request", and job outcomes "LB_OK <word> <job id> <mode> <value>". Pure parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LbReport {
  enum class Kind {
    ignored,      // "LB_UP", no "LB_OK", or two fields without "request"
    job_request,  // asks for the next job
    outcome,      // a job outcome (then maybe a request)
    refused,      // malformed: reason holds why
  };
  Kind kind = Kind::ignored;
  std::vector<std::string> fields;
  bool request = false;  // field 1 begins with "request"
  long job_id = 0;
  int mode = 0;
  std::string value_field;  // field 4 as given
  // Mode 0: the address report "a.b.c.d:value:count".
  uint32_t ip = 0;
  int32_t value = 0;
  int32_t count = 0;
  std::string reason;
};

LbReport parse_lb_report(std::string_view datagram);
