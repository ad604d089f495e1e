/*
 * Settles the command line first and only then starts the modem process. A help, version or option
 * case ends here with its exit status; otherwise the platform layer is set up before mdmlink_main
 * gets the same argc and argv.
 */
#include "common/platform.h"
#include "common/program_args.h"

// Defined in both mdmlink.cpp and mdmlink_stub.cpp, so a program links exactly one of the two.
int mdmlink_main(int argc, char** argv);

namespace {

const program_args::Program kMdmlink = {
    "mdmlink", "Usage: mdmlink [--help | --version] DEVICE",
    "The modem process of the SMS gateway: owns the GSM modem on the serial port\n"
    "DEVICE, talks AT commands to it, sends the jobs that msgcore hands it, passes\n"
    "received messages to msgcore, resets the modem when it stops answering and\n"
    "keeps its statistics (/var/run/sms_stats_modem0, written on SIGUSR1). msgcore\n"
    "starts it as \"/bin/mdmlink /dev/ttyS0\" and starts it again when it ends.\n"
    "It runs until SIGTERM.\n"
    "\n"
    "Arguments:\n"
    "  DEVICE      the modem's serial device, 4 to 15 characters (/dev/ttyS0); the\n"
    "              last argument is taken, earlier ones are ignored\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 1 when DEVICE is missing or unusable, the job-flag segment (key 12)\n"
    "does not exist or the socket to msgcore cannot be opened; 2 for an unknown option\n"
    "or an invalid sandbox variable; 0 otherwise.\n",
    -1};

}  // namespace

int main(int argc, char** argv) {
  int settled = program_args::check(argc, argv, kMdmlink);
  // Zero also ends the program here; only a negative value lets the start go on.
  if (settled >= 0) return settled;
  platform::init_or_exit("mdmlink");
  return mdmlink_main(argc, argv);
}
