// One program for every stand-in; it acts as the one it is named as.
//   http-client       the non-polling HTTP client (LB_UP / LB_OK / job reports)
//   inbox-writer      local datagram socket /var/run/INBOXSQL_SMS
//   outbox-writer     local datagram socket /var/run/SQL_SMS
//   udp32000-listener UDP port 32000
//   msntp, date, create_address_book_tar, api_stats_cleanup, anything else:
//                     record that they ran and with which arguments, and end
// Every event goes to $SMSGW_ROOT/var/log/standins/<name>.log. Without a
// sandbox root the stand-ins refuse to run: they must never touch the machine.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/signal_install.h"
#include "tools/standins/daemons.h"
#include "tools/standins/record.h"

namespace {

void on_term(int) { platform::request_stop(); }

}  // namespace

int main(int argc, char** argv) {
  platform::init_or_exit("standin");
  std::string name = argv[0];
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--as") == 0) {
    name = argv[2];
    first = 3;
  }
  name = name.substr(name.rfind('/') + 1);
  if (!platform::sandboxed()) {
    std::fprintf(stderr, "%s: stand-in: SMSGW_ROOT is not set; refusing to run\n", name.c_str());
    return 2;
  }
  standin::set_name(name);
  std::vector<std::string> args(argv + first, argv + argc);
  standin::record("ran args=" + standin::join_args(args));

  install_signal_handler(SIGTERM, on_term, 0);
  install_signal_handler(SIGINT, on_term, 0);

  std::vector<char*> rest = {argv[0]};
  for (int i = first; i < argc; ++i) rest.push_back(argv[i]);
  if (name == "http-client") return standin::run_http_client(static_cast<int>(rest.size()), rest.data());
  if (name == "inbox-writer") return standin::run_inbox_writer();
  if (name == "outbox-writer") return standin::run_outbox_writer();
  if (name == "udp32000-listener") return standin::run_udp32000_listener();
  if (name == "date" && args.empty()) {
    // Reading the date is harmless; setting it is only recorded, never done.
    std::time_t t = static_cast<std::time_t>(platform::now());
    std::printf("%s", std::ctime(&t));
  }
  return 0;
}
