#include "mdmlink/channel/mdmlog.h"

#include <string>

namespace {
std::string g_device;  // set once at start-up; every line of the process prints it
}

void mdm_set_log_device(const char* device) {
  g_device = device != nullptr ? device : "";
  livelog_set_device(g_device.c_str());
}

const char* mdm_log_device() { return g_device.c_str(); }
