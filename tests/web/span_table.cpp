// The modem process's span count for texts read from standard input, one a
// line: "<joined 0|1> <3gpp|pccp437> <enctype> <text as hex>" (enctype 0: the
// Latin-1 bytes; 2: the UCS2 hexadecimal text itself). Prints the count per
// line. The browser tests compare the send page's counter with it.
// Needs SMSGW_ROOT (the 7-bit code is read from its /var/config/api.conf).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "common/platform.h"
#include "mdmlink/mdmlink.h"
#include "mdmlink/send/send_queue.h"

namespace {

std::string from_hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

int spans(MdmProcess& p, int joined, const std::string& code, int enctype, const std::string& text) {
  platform::mkdir_p("/var/config");
  if (FILE* f = platform::fopen("/var/config/api.conf", "w")) {
    std::fprintf(f, "sevenbit-charset=%s\n", code.c_str());
    std::fclose(f);
  }
  p.modem.pdu_mode_status_config = joined;
  p.modem.pdu_combine_send = joined;
  sendqueue_node node{};
  sendqueue_node_clear(&node);
  node.enctype = enctype;
  node.sms_text = static_cast<char*>(std::calloc(text.size() + 1, 1));
  std::memcpy(node.sms_text, text.data(), text.size());
  node.sms_len = static_cast<int>(text.size());
  int count = p.queue.sendqueue_node_calc_spans(&node) == 1 ? node.total_spans : -1;
  std::free(node.sms_text);
  return count;
}

}  // namespace

int main() {
  platform::init_or_exit("web_span_table");
  static MdmProcess process;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    int joined = 0, enctype = 0;
    std::string code, hex;
    in >> joined >> code >> enctype >> hex;
    std::printf("%d\n", spans(process, joined, code, enctype, from_hex(hex)));
  }
  return 0;
}
