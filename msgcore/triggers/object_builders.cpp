#include "msgcore/triggers/object_builders.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/logging.h"
#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/utilities.h"
#include "msgcore/triggers/authenticate.h"
#include "msgcore/triggers/trigger_records.h"
#include "msgcore/triggers/trigger_text.h"

static constexpr const char* kSource = "messageprocessor";

namespace {

// A part that becomes a name, number or group name: UCS2 converted, at most 50 characters.
std::string object_field(std::string_view part, const MessageFields& m) {
  std::string text = m.ucs2() ? ucs2_to_text(part) : std::string(part);
  if (text.size() > kObjectFieldMax) text.resize(kObjectFieldMax);
  return text;
}

std::string_view up_to_separator(std::string_view text) {
  return text.substr(0, text.find_first_of(":;"));
}

// An action trigger's entry ends in the encoding number of its record.
std::string entry_encoding(const std::string& entry) {
  size_t at = entry.rfind(kFieldSeparator);
  return at == std::string::npos ? entry : entry.substr(at + kFieldSeparator.size());
}

bool name_refused(const std::string& name) {
  return name.empty() || name.find_first_of("<>;\r\n") != std::string::npos;
}

// The number of a contact, cleaned; false when nothing is left of it.
bool clean_number(std::string* number) {
  clean_phone_number(number->data());
  number->resize(std::strlen(number->c_str()));
  return !number->empty();
}

// The fail-log line of a refused broadcast trigger, under the system-log
// identity of the modem; the server's own identity comes back after it.
void log_unauthentic_trigger(const char* sender) {
  char identity[32] = "modem";
  if (g_srv.current_modem_index != 0)
    std::snprintf(identity, sizeof identity, "mdmlink%d-modem", g_srv.current_modem_index);
  platform::ScopedSyslogIdentity scoped(identity, 0, LOG_LOCAL0);
  char text[128];
  std::snprintf(text, sizeof text, "Received Trigger from Unauthentic Number %s", sender);
  sms_log("TRIGGER", "FAILED TO", "faillog", text);
}

int build_broadcast(const std::string& entry, int source, MessageFields* m, ActionObject* o) {
  std::vector<std::string> f = split_fields(entry);  // TRIGGERSMS, enc, priority, text, groups, YES/NO, senders
  auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
  int allowed = authenticate_sender_bcast_trg(field(5), field(6), m->sender);
  if (allowed != 0 || f.size() < 5) {
    log_unauthentic_trigger(m->sender);
    return kActionNone;
  }
  if (field(3).empty()) {  // a keyword without a text to send
    SLOG_D(3, "Broadcast trigger without a message text: nothing to send");
    return kActionNone;
  }
  BroadcastObject* b = &o->broadcast.emplace();
  if (source == TRIGGER_FROM_GUI) b->job_id = job_name_fields(g_srv.current_request_path.c_str(), nullptr, nullptr);
  b->modem_index = static_cast<uint8_t>(g_srv.current_modem_index);
  b->encoding = std::atoi(field(1).c_str());
  b->priority = std::atoi(field(2).c_str());
  b->text = field(3);
  b->group_list = field(4);
  b->sender = m->sender;
  std::fprintf(stderr,
               "\ndebug: %s: %d: %s: After authenticate_sender_bcast_trg() group_name:%d:[%s], "
               "action:%d, modem_index:%d\n",
               kSource, __LINE__, "getactionobject", static_cast<int>(b->group_list.size()),
               b->group_list.c_str(), kActionBroadcast, g_srv.current_modem_index);
  std::fprintf(stderr, "debug: %s: %d: %s: group_name:%d:[%s]\n", kSource, __LINE__,
               "getactionobject", static_cast<int>(b->group_list.size()), b->group_list.c_str());
  std::fprintf(stderr, "debug: %s: %d: %s: Before break\n", kSource, __LINE__, "getactionobject");
  return kActionBroadcast;
}

// DELENTRY: nothing (the sender's own contact), a name, ":" or ";" and a
// number, or a name and a number.
int build_delete_entry(const std::string& rest, const MessageFields& m, ActionObject* o) {
  std::string_view r = TriggerParts(rest).rest_of_line();
  int action = kActionDeleteEntry;
  size_t sep = r.find_first_of(":;");
  if (r.empty()) {
    o->number = m.sender;
    action = kActionDeleteNumber;
  } else if (sep == std::string_view::npos) {
    o->name = object_field(r, m);
    action = kActionDeleteName;
  } else if (sep == 0) {
    o->number = object_field(up_to_separator(r.substr(1)), m);
    action = kActionDeleteNumber;
  } else {
    o->name = object_field(r.substr(0, sep), m);
    o->number = object_field(up_to_separator(r.substr(sep + 1)), m);
  }
  std::fprintf(stderr, "entry->name - %s\n", o->name.c_str());
  std::fprintf(stderr, "entry->number - %s\n", o->number.c_str());
  if (action == kActionDeleteNumber && o->number.empty()) return kActionNone;
  if (action != kActionDeleteNumber && o->name.empty()) return kActionNone;
  return action;
}

// A contact or group the address book could not keep as it came (the
// framing of its files) makes no action; nothing is changed.
bool refused_by_book(const char* reason) {
  if (reason == nullptr) return false;
  SLOG_D(3, "Trigger refused: %s", reason);
  set_result_text(reason);
  return true;
}

// ADDENTRY: nothing (the sender under its own number), a name (the sender's
// number), or a name and a number.
int build_add_entry(const std::string& rest, const MessageFields& m, ActionObject* o) {
  TriggerParts parts(rest);
  std::string name_part;
  if (parts.rest_of_line().empty() || !parts.next(&name_part)) {
    o->name = o->number = m.sender;
  } else {
    o->name = object_field(name_part, m);
    o->number = object_field(parts.rest_of_line(), m);
    if (o->number.empty()) o->number = m.sender;
  }
  if (name_refused(o->name) || !clean_number(&o->number)) return kActionNone;
  if (refused_by_book(addrbook_check_fields(o->name, o->number, ""))) return kActionNone;
  return kActionAddEntry;
}

// ADDGROUP: a group name, then optionally a contact name and number.
int build_add_group(const std::string& rest, const MessageFields& m, ActionObject* o) {
  TriggerParts parts(rest);
  std::string part;
  if (parts.next(&part)) o->group = object_field(part, m);
  std::fprintf(stderr, "debug: %s: %d: %s: group_name:%s\n", kSource, __LINE__, "getactionobject",
               o->group.c_str());
  if (o->group.empty() || refused_by_book(group_check_name(o->group))) return kActionNone;
  if (parts.next(&part)) o->name = object_field(part, m);
  o->number = object_field(parts.rest_of_line(), m);
  if (o->name.empty() && o->number.empty()) return kActionAddGroup;
  if (name_refused(o->name)) return kActionNone;
  if (!o->number.empty() && !clean_number(&o->number)) return kActionNone;
  if (refused_by_book(addrbook_check_fields(o->name, o->number, ""))) return kActionNone;
  return kActionAddGroup;
}

int build_rest_of_line(int action, const std::string& entry, const std::string& rest,
                       const MessageFields& m, ActionObject* o) {
  std::string_view r = TriggerParts(rest).rest_of_line();
  if (r.empty()) return kActionNone;
  if (action == kActionDeleteGroup) {
    o->group = object_field(r, m);
    return o->group.empty() ? kActionNone : action;
  }
  // ADDPRECONFSMS: the text as it came (UCS2 stays hexadecimal, as the store keeps it).
  o->text = std::string(r.substr(0, kPreconfTextMax));
  o->encoding_field = "enc=" + entry_encoding(entry);
  return action;
}

}  // namespace

int build_action_object(int action, const std::string& entry, const std::string& rest, int source,
                        MessageFields* m, ActionObject* o) {
  switch (action) {
    case kActionBroadcast:
      return build_broadcast(entry, source, m, o);
    case kActionDeleteEntry:
      return build_delete_entry(rest, *m, o);
    case kActionDeleteGroup:
    case kActionAddPreconf:
      return build_rest_of_line(action, entry, rest, *m, o);
    case kActionAddEntry:
      return build_add_entry(rest, *m, o);
    case kActionAddGroup:
      return build_add_group(rest, *m, o);
    case kActionSetDate:
      return g_srv.date_set_flag == 0 ? kActionSetDate : kActionNone;
    default:
      return kActionNone;
  }
}
