#include "tools/smsctl/standin_listing.h"

#include <cstdio>
#include <cstdlib>

#include "common/platform.h"

namespace smsctl {

int check_standin_listing(const Invocation& call, const char* what, size_t* last) {
  if (!call.args.positional.empty()) return call.usage_error("unexpected argument '" + call.args.positional[0] + "'");
  *last = 0;
  // Without the option *last stays 0, which a given value cannot be, as the range starts at 1.
  if (call.args.has("--last")) {
    std::string why = check_whole_number(call.args.get("--last"), 1, 1000000);
    if (!why.empty()) return call.usage_error("--last: " + why);
    *last = std::strtoul(call.args.get("--last").c_str(), nullptr, 10);
  }
  if (!platform::sandboxed()) {
    std::fprintf(stderr,
                 "smsctl %s: the %s is kept by the appliance's own writer; smsctl shows the records of a\n"
                 "sandbox's stand-in ($SMSGW_ROOT/var/log/standins/): set SMSGW_ROOT\n",
                 call.command.name, what);
    return 1;
  }
  return -1;
}

}  // namespace smsctl
