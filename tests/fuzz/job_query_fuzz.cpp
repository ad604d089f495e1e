// Send requests: any text form is taken or refused with a reason; one that is
// taken packs into the request file form and unpacks into the same request.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgcore/jobs/job_query.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool same_section(const JobSection& a, const JobSection& b) {
  return a.present == b.present && (!a.present || a.list == b.list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  JobQuery q;
  std::string reason;
  if (!parse_job_query(text, &q, &reason)) {
    FUZZ_CHECK(!reason.empty());
    // The packed form is outside input too (a request file left on disk).
    JobQuery any;
    unpack_job_query(text, &any);
    return 0;
  }
  FUZZ_CHECK(q.user.size() <= kMaxUserName);
  FUZZ_CHECK(q.length >= 0 && q.text.size() == static_cast<size_t>(q.length));
  JobQuery back;
  FUZZ_CHECK(unpack_job_query(pack_job_query(q), &back));
  FUZZ_CHECK(back.encoding == q.encoding && back.length == q.length && back.text == q.text);
  FUZZ_CHECK(same_section(back.number, q.number) && same_section(back.name, q.name) &&
             same_section(back.group, q.group));
  for (const auto& item : q.number.items()) FUZZ_CHECK(item.find("^|^") == std::string::npos);
  return 0;
}
