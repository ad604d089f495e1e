// Send requests as the web interface and the API drop them (the text form in
// a request file named by "send-sms"), through the server's whole road to a
// job file and back through the modem process's reader: a request that
// becomes a job carries its text (up to its first zero byte, as the server
// hands texts on), its encoding and exactly the recipients the server
// counted, each record ended by a zero byte; an API job keeps its id and
// priority in its name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/platform.h"
#include "mdmlink/send/send_queue.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/file_bytes.h"
#include "msgcore/jobs/job_query.h"
#include "msgcore/jobs/send_request.h"
#include "tests/fuzz/fuzz_support.h"

namespace {


// A small book for the NAME: and GROUP: lists and "__ALL__" to find.
void fill_book() {
  addrbook_add_entry("ann", "5550111", "");
  addrbook_add_entry("bob", "5550444", "");
  addrbook_add_entry("bob", "5550445", "");
  addrbook_add_entry("eve", "+4917155", "");
  address_group* staff = group_add("staff");
  group_add_key("staff", "ann");
  group_add_key("staff", "eve");
  (void)staff;
}

// What the modem process reads from the job file the server wrote.
void check_job_file(const char* path, const JobQuery& query, bool api) {
  std::string bytes;
  FUZZ_CHECK(read_file_bytes(path, 1 << 22, &bytes));
  FUZZ_CHECK(bytes.size() >= 12);
  int32_t header[3];
  std::memcpy(header, bytes.data(), sizeof header);
  const std::string text(query.text.c_str());
  FUZZ_CHECK(header[1] == query.encoding);
  FUZZ_CHECK(header[2] == static_cast<int32_t>(text.size()));
  FUZZ_CHECK(bytes.size() == 12 + text.size() + 51 * static_cast<size_t>(header[0]));
  for (int32_t i = 0; i < header[0]; ++i) FUZZ_CHECK(bytes[12 + text.size() + 51 * i + 50] == '\0');

  auto* node = static_cast<sendqueue_node*>(std::calloc(1, sizeof(sendqueue_node)));
  sendqueue_node_clear(node);
  if (header[0] > 0) {
    FUZZ_CHECK(sendqueue_node_fill_from_file((std::string(api ? "api " : "") + path).c_str(), node) == 1);
    FUZZ_CHECK(node->msg_id == (api ? 5 : 0) && node->priority == (api ? 3 : 2));
    FUZZ_CHECK(node->sms_len == header[2] && std::memcmp(node->sms_text, text.data(), text.size()) == 0);
    int numbers = 1;
    while (sendqueue_node_get_next_number(node) == 1) ++numbers;
    FUZZ_CHECK(numbers == header[0]);
  }
  std::free(node->sms_text);
  std::free(node);
}

// Outbox records that found no writer to take them.
void drop_outbox_records() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(platform::real_path("/var/tmp"), ec)) {
    std::filesystem::remove(e.path(), ec);
  }
}

// One request's road, as a web request or an API job (id 5, modem 0, priority 3).
void send_request(std::string_view request, bool api) {
  const char* path = api ? "/tmp/smsreq-5-0-3" : "/tmp/smsreq-fuzz";
  const std::string command = std::string(api ? "send-sms api " : "send-sms ") + path;
  fuzz::write_file(path, request);
  JobQuery query;
  std::string reason;
  const bool takes = parse_job_query(request.substr(0, kJobQueryMax), &query, &reason);
  const int packed = create_jobfile_to_mdmlink(command.c_str());
  if (packed == 1) {
    FUZZ_CHECK(takes);
    g_srv.filename_to_mdmlink[0] = '\0';
    if (send_sms_handler(command.c_str(), 0)) {
      check_job_file(g_srv.filename_to_mdmlink, query, api);
    }
    if (g_srv.filename_to_mdmlink[0] != '\0') platform::unlink(g_srv.filename_to_mdmlink);
  }
  platform::unlink(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::use_private_root();
  for (const char* d : {"/tmp", "/var/tmp", "/var/AddressBook"}) platform::mkdir_p(d);
  fill_book();
  return 0;
}

// Input: the request file's text form, sent once from the web interface and
// once as an API job.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  send_request(request, false);
  send_request(request, true);
  drop_outbox_records();
  return 0;
}
