// The API's trigger requests: "send-sms api2 <path>" (run a broadcast
// trigger) and "send-sms api3 <path>" (run an action trigger).
#pragma once

// 0 when the command is not a trigger request; 1 when it was one (dealt with).
int api_ProcessTrigs(const char* command);
