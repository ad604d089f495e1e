/*
 * Settles the command line, prepares the platform layer and then hands control to the server,
 * whose result becomes the exit status. The program description holds the texts that the argument
 * check is given.
 */
#include "common/platform.h"
#include "common/program_args.h"

int msgcore_main(int argc, char** argv);

namespace {

const program_args::Program kMsgcore = {
    "msgcore", "Usage: msgcore [--help | --version]",
    "The server daemon of the SMS gateway: keeps the address book and the triggers,\n"
    "answers the commands of the web interface and the API on UDP port 20205, stores\n"
    "send jobs in /var/Jobs/PendingJobs.db, and starts and watches the modem process\n"
    "/bin/mdmlink on /dev/ttyS0 (and /bin/http-client in non-polling mode). It takes\n"
    "no arguments and runs until SIGTERM; SIGUSR1 saves the address book.\n"
    "\n"
    "On start-up it takes over the appliance: it ends every running /bin/mdmlink and\n"
    "/bin/msntp and stops /bin/http-client, creates the shared-memory segments 99\n"
    "and 12 and rewrites the run-time files under /var/run. Set SMSGW_ROOT (below)\n"
    "to run it anywhere else.\n"
    "\n"
    "Arguments:\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 1 after SIGTERM or when the job database or the job-flag segment\n"
    "cannot be set up; 2 for an unknown argument or an invalid sandbox variable;\n"
    "0 when another start-up step fails.\n",
    0};

}  // namespace

int main(int argc, char** argv) {
  // Zero or more is a finished exit status, so the process ends here before the platform layer is
  // set up; only a negative result goes on to the server.
  int settled = program_args::check(argc, argv, kMsgcore);
  if (settled >= 0) return settled;
  // This has to come before the server is entered, because the server's code opens files and reads
  // the clock through the platform layer.
  platform::init_or_exit("msgcore");
  return msgcore_main(argc, argv);
}
