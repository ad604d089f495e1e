// /var/config/trigger_ctrl: one action trigger per action name, four fields:
// encoding field, keyword (unique, exact comparison), action name, "YES"/"NO".
// The appliance's configuration provides the records; they are only edited.
#include <string>

#include "msgcore/core/srvlog.h"
#include "msgcore/triggers/trigger_store.h"
#include "msgcore/triggers/trigger_store_file.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

// Positions in a record are counted from 0, so the encoding field is 0 and the "YES"/"NO" field is
// 3.
constexpr size_t kKeywordField = 1;
constexpr size_t kActionField = 2;

struct ActionLabel {
  const char* label;
  const char* name;
};
constexpr ActionLabel kLabels[] = {
    {"Add Number to Address Book", "ADDENTRY"},
    {"Create new Group or Add Number to Group", "ADDGROUP"},
    {"Add New Preconfigured SMS", "ADDPRECONFSMS"},
    {"Delete Number from Address Book", "DELENTRY"},
    {"Delete a Group", "DELGROUP"},
};

}  // namespace

// A text that matches no label comes back unchanged, so the stored name works as well: "Delete a
// Group" and "DELGROUP" both give "DELGROUP". In that case the view points into the caller's text
// and must not outlive it.
std::string_view action_name_of_label(std::string_view action) {
  for (const ActionLabel& l : kLabels) {
    if (action == l.label) return l.name;
  }
  return action;
}

std::string trigger_edit_action(std::string_view encoding_field, std::string_view action,
                                std::string_view keyword, std::string_view yes_no) {
  const std::string name(action_name_of_label(action));
  if (!fits_in_field(encoding_field) || !fits_in_field(keyword) || !fits_in_field(yes_no)) {
    SLOG_D(3, "Action trigger refused: a field holds a record separator");
    return "ERROR";
  }
  TriggerFile file;
  if (!read_trigger_file(kTriggerCtrlFile, &file)) return "ERROR";
  // Asking for three fields makes both indexes used in the loop valid. Shorter records are not in
  // the list, so a successful edit also removes them from the file.
  std::vector<TriggerRecord> kept = records_with_fields(file, kActionField + 1);
  bool found = false;
  for (TriggerRecord& r : kept) {
    // The action's own record is tested first and never compared with the keyword, so saving it
    // with its keyword unchanged is no conflict. The keyword in a record of another action ends
    // the edit, even after a replacement, because only the copy in memory has changed.
    if (r.fields[kActionField] == name) {
      r = TriggerRecord::of_fields(
          {std::string(encoding_field), std::string(keyword), name, std::string(yes_no)});
      found = true;
    } else if (r.fields[kKeywordField] == keyword) {
      return "ERROR:Action Trigger already exists.";
    }
  }
  if (!found) {
    SLOG_D(3, "No action trigger for the action [%s]", name.c_str());
    return "ERROR";
  }
  return rewrite_trigger_file(kTriggerCtrlFile, kept) ? "SUCCESS" : "ERROR";
}
