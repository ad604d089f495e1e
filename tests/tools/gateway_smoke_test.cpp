// The modem process against the simulator, started the way the harness's users
// start it: it walks the start-up list, reports ready and hands a received
// message to the server's socket.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

class GatewaySmoke : public ::testing::TestWithParam<bool> {};

TEST_P(GatewaySmoke, ModemProcessStartsUpAgainstTheSimulatorAndReceives) {
  bool pdu = GetParam();
  harness::Sandbox box(50);
  if (pdu) box.write_file("/var/config/api.conf", "pdu-status=enable\n");
  harness::Simulator sim(box);
  box.create_segments();
  box.create_pid_table();
  harness::DatagramSink server(box, "/var/run/UNIXSOCKET");
  pid_t mdm = box.start({"/bin/mdmlink", "/dev/ttyS0"}, "mdmlink");
  ASSERT_TRUE(server.wait_for("P_JB", 30)) << box.log_of("mdmlink");
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return box.status_byte(0) == '1'; }, 10));
  EXPECT_TRUE(sim.wait_for_command(pdu ? "AT+CMGF=0" : "AT+CMGF=1", 10));
  for (const char* c : {"ATE0", "AT+WIND=9", "AT+CMEE=1", "AT+IPR?", "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=1",
                        "AT+CNMI=2,2,0,0,0"})
    EXPECT_TRUE(sim.wait_for_command(c, 10)) << c;

  ASSERT_EQ(sim.command("inject from=+4917012345 scts=26/03/05,12:34:56+04 Hello gateway").compare(0, 2, "OK"), 0);
  // The PDU decoder gives the digits without the plus sign of an international number.
  std::string sender = pdu ? "4917012345" : "+4917012345";
  EXPECT_TRUE(server.wait_for("SMSG0^|^" + sender + "^|^26/03/05^|^12:34:56^|^Hello gateway^|^0^|^", 30));
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return sim.command("pending").empty(); }, 10));
  EXPECT_EQ(box.stop(mdm), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, GatewaySmoke, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Pdu" : "Text"; });

}  // namespace
