#!/usr/bin/env bash
# The fault-injection soak: API send requests through the real msgcore, mdmlink
# and the simulated modem (tools/gsmsim), in a fresh sandbox, while the soak
# SIGKILLs mdmlink and msgcore at random (msgcore restarted at once, as the
# appliance would), makes the modem silent, busy, congested, loses its SIM,
# mutes it and lets its pseudo-terminal vanish, and injects received messages.
#
#   scripts/soak.sh [soak options]     defaults: --jobs 1000 --mdmlink-kills 100
#                                      --msgcore-kills 20 --faults 60 --received 100
#                                      --scale 50 --drain 300 --seed 1
#
# What the figures mean:
#   accepted   a request whose "send-sms api" command the server answered
#              (an empty datagram: handed to mdmlink; "OK": stored). A command
#              left unanswered (the server was down) is not accepted; the API
#              side would ask again.
#   outcome    a final status of the job's id in /var/config/api_stat.st: any
#              status but 2 (taken) that the server records, e.g. 0 done,
#              1 done with error, 4 error, 606/608 refused. Counted from the
#              server's "Changing job status" log lines, so two final statuses
#              of one id are two outcomes. Every accepted job must have exactly
#              one.
#   duplicate  one more copy of a job's text sent to one of its recipients
#              (the simulator's list of sent messages) where the job's outcome
#              says it was sent (0 or 1); plus every received message that is
#              in the inbox writer's records more than once.
#   lost       an accepted job without an outcome, or a received message that
#              never reached the inbox writer.
#   kills      SIGKILLs of mdmlink and msgcore that hit a running process.
# The last line is "soak: accepted N, outcomes N, duplicates N, lost N, kills N";
# the exit status is 0 only when no job was lost or repeated.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j8 --target soak msgcore mdmlink gsmsim standin >/dev/null
exec build/tests/soak "$@"
