// getactionobject: from a message record to the action and its object.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/triggers/action_object.h"
#include "msgcore/triggers/api_job_report.h"
#include "msgcore/triggers/authenticate.h"
#include "msgcore/triggers/message_record.h"
#include "msgcore/triggers/object_builders.h"
#include "msgcore/triggers/sms_stats.h"
#include "msgcore/triggers/trigger_entry.h"
#include "msgcore/triggers/trigger_records.h"
#include "msgcore/triggers/trigger_text.h"

static constexpr const char* kSource = "messageprocessor";

namespace {

constexpr int kCategoryBroadcast = 2;
constexpr int kCategoryAction = 3;
constexpr int kStatRefusedCategory = 20;
constexpr int kStatActionNamedBroadcast = 16;

struct ActionName {
  const char* prefix;
  int action;
};
// The first matching prefix wins. No name here begins with another; a new one that does must stand
// before the shorter name, or it would never be reached.
constexpr ActionName kActionNames[] = {
    {"TRIGGERSMS", kActionBroadcast},   {"DELENTRY", kActionDeleteEntry},
    {"DELGROUP", kActionDeleteGroup},   {"ADDENTRY", kActionAddEntry},
    {"ADDGROUP", kActionAddGroup},      {"ADDPRECONFSMS", kActionAddPreconf},
    {"TIMESETTINGS_LOOP_BACK_MSG", kActionSetDate},
};


// A character that is no digit counts as 0.
int digit_value(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

// The fields of the record; sets the current modem index and user name of a
// received message.
MessageFields read_message(const char* record, int source) {
  MessageFields m;
  const char* sender = record + kGuiSenderOffset;
  const char* text = record + kGuiTextOffset;
  if (source == TRIGGER_FROM_MDMLINK) {
    // A modem record has the modem index at byte 0 and the coding at byte 1, so "31" means modem 3
    // and coding 1. An API record has the coding at byte 0.
    const int modem_index = record[0] - '0';
    SLOG_D(5, "Parsed modem_index: %d", modem_index);
    if (modem_index < 0 || modem_index > 7) SLOG_D(5, "Invalid modem index");
    g_srv.current_modem_index = static_cast<uint8_t>(modem_index);
    m.coding = digit_value(record[1]);
    // A received message names no user, so what it triggers runs under "admin".
    std::snprintf(g_srv.current_user, sizeof g_srv.current_user, "%s", "admin");
    sender = record + kModemSenderOffset;
    text = record + kModemTextOffset;
  } else {
    m.coding = digit_value(record[0]);
  }
  // The copy adds no terminator, so m.sender must start zeroed and have room beyond kSenderSize.
  std::memcpy(m.sender, sender, strnlen(sender, kSenderSize));
  m.text.assign(text, strnlen(text, kTextMax));
  std::fprintf(stderr, "msgcore sender_number - %s\n", m.sender);
  std::fprintf(stderr, "msgcore sms_text - %s\n", m.text.c_str());
  // An API record carries the category in the sender's place, so it is read before "0" replaces
  // it. That "0" later marks the broadcast as not coming from a modem, and it is the number an
  // action trigger marked "YES" looks for in its list.
  if (source == TRIGGER_FROM_GUI) {
    long value = std::strtol(m.sender, nullptr, 10);
    if (value == kCategoryBroadcast || value == kCategoryAction) m.category = static_cast<int>(value);
    std::snprintf(m.sender, sizeof m.sender, "%s", "0");
  }
  return m;
}

// The sender check of the source. False when processing stops here.
bool check_sender(int source, const std::string& entry, MessageFields* m, int* action) {
  // For a modem message a refusal shows as action 7, not as false, so processing goes on with
  // nothing to do.
  if (source == TRIGGER_FROM_MDMLINK) {
    *action = authenticate_sender(*action, entry, m->sender);
    return true;
  }
  // The category asked for must fit the trigger found: an api2 request that names an ADDENTRY
  // trigger ends here and is counted.
  if (m->category == kCategoryBroadcast && *action != kActionBroadcast) {
    *action = kActionNone;
    sms_stats_increment(kStatRefusedCategory);
    return false;
  }
  // The reverse case, an action request that names a broadcast trigger, raises two counters.
  if (m->category == kCategoryAction && *action == kActionBroadcast) {
    *action = kActionNone;
    sms_stats_increment(kStatRefusedCategory);
    sms_stats_increment(kStatActionNamedBroadcast);
    return false;
  }
  if (m->category == kCategoryBroadcast) return true;  // the trigger's own list decides
  if (m->category != kCategoryAction) {                // not a trigger request of the API
    *action = kActionNone;
    return false;
  }
  *action = authenticate_sender(*action, entry, m->sender);
  return true;
}

}  // namespace

int action_of_name(const std::string& action_name) {
  for (const ActionName& a : kActionNames) {
    if (action_name.compare(0, std::strlen(a.prefix), a.prefix) == 0) return a.action;
  }
  return kActionNone;
}

ActionObject getactionobject(const char* record, int source) {
  ActionObject o;
  // Tested first, because read_message would take the "a" of "api" for a modem index (97 - 48 =
  // 49) and overwrite the current modem and user.
  if (parse_job_report(record, &o.job_id, &o.job_state)) {
    o.action = kActionJobReport;
    return o;
  }
  MessageFields m = read_message(record, source);
  // Done before the split, so that the trigger name and the remaining words come from the
  // rewritten text.
  if (m.ucs2()) m.text = rewrite_ucs2_separators(m.text);
  const TriggerWords words = split_trigger_words(m.text);
  std::optional<std::string> entry = get_trigger_entry_from_file(words.name, m.coding);
  std::string action_name = words.name;
  // The entry's first field names the action: "ADDENTRY^|^YES^|^0" gives "ADDENTRY". An entry
  // without a separator is taken whole.
  if (entry) action_name = entry->substr(0, entry->find(kFieldSeparator));
  int action = action_of_name(action_name);
  // Without an entry the message's own first word was used as the action name. Only the date
  // setting may run that way; a bare "DELENTRY" with no trigger configured must do nothing.
  if (!entry && action != kActionSetDate) action = kActionNone;
  // On false the object still has its default action, kActionNone, and no fields.
  if (!check_sender(source, entry.value_or(""), &m, &action)) return o;
  // The builder's result is stored instead of the number passed in: "DELENTRY" enters as 1 and may
  // become 9 or 10, depending on which fields are given.
  o.action = build_action_object(action, entry.value_or(""), words.rest, source, &m, &o);
  return o;
}
