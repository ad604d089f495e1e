// Sender checks of the triggers marked "YES": action triggers against
// /var/config/authenticate_list, broadcast triggers against the sender list
// of their own record. Numbers match when their decimal digits are the same;
// a sender without digits matches nothing. The sender is not changed.
#pragma once

#include <string_view>

constexpr int kActionNothing = 7;

// entry: the trigger entry of an action trigger ("ADDENTRY^|^YES^|^0").
// The action when the sender may use it (or needs no check), else 7.
int authenticate_sender(int action, std::string_view entry, const char* sender);
// yes_no and sender_list: fields 6 and 7 of a broadcast trigger. 0 when the
// sender may use it, 7 when refused.
int authenticate_sender_bcast_trg(std::string_view yes_no, std::string_view sender_list,
                                  const char* sender);
