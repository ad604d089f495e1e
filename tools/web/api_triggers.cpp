// Triggers: broadcast triggers, action triggers, preconfigured messages and
// authorised senders. The pages read the four store files themselves and
// change them through the trigger commands.
#include <strings.h>

#include <cstdlib>

#include "tools/web/charset.h"
#include "tools/web/command_text.h"
#include "tools/web/files.h"
#include "tools/web/routes.h"
#include "tools/web/send_request.h"
#include "tools/web/settings.h"

namespace web {
namespace {

// Counted on the stored form, not on what the user typed. As a list of hexadecimal codes a
// character may take five places ("20ac;"), so about 1000 such characters reach the limit.
constexpr size_t kTextMax = 5000;
const char* const kActions[] = {"ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "DELENTRY", "DELGROUP"};

// ---- reading the store files ---------------------------------------------

int encoding_of(const std::string& field) {  // "enc=<n>": the number after "="
  // A field without "=" or without a number after it gives 0, and the record's texts are then read
  // as Latin-1.
  size_t eq = field.find('=');
  return eq == std::string::npos ? 0 : std::atoi(field.c_str() + eq + 1);
}

std::string shown(const std::string& text, int encoding) {
  std::string utf8;
  // Text that does not decode as UCS2 falls through and is shown raw, so a damaged record stays
  // visible in the list.
  if (encoding >= 2 && ucs2_hex_to_utf8(text, &utf8)) return utf8;
  return latin1_to_utf8(text);
}

void groups_json(Json* j, const std::string& list) {
  j->begin_array("groups");
  // The id is the hexadecimal form of the stored bytes ("AB" gives "4142"), so the page can hand
  // back a name exactly, whatever characters it holds.
  for (const std::string& g : split_list(list)) j->begin_object().value("name", latin1_to_utf8(g)).value("id", to_hex(g)).end_object();
  j->end_array();
}

using Records = std::vector<std::vector<std::string>>;

// Nothing is cached: each call reads the file again. is_authorised depends on this to see the
// effect of a command just sent.
Records store(const char* path, bool* present) {
  std::string content;
  *present = read_file(path, &content);
  return parse_trigger_records(content);
}

void broadcast_json(Json* j, const Records& records) {
  j->begin_array("broadcast");
  int id = 0;
  for (const auto& f : records) {
    if (f.size() < 3) continue;  // the store numbers records of three fields or more
    ++id;
    // A record of three to six fields uses up a number but is not listed. Records with 7, 2, 4 and
    // 7 fields thus give the ids 1 and 3. The edit and delete commands send these ids back, so the
    // counting must not follow the listing.
    if (f.size() < 7) continue;
    const int enc = encoding_of(f[0]);
    j->begin_object().value("id", id).value("encoding", enc).value("priority", f[1]);
    j->value("keyword", shown(f[2], enc)).value("text", shown(f[3], enc));
    groups_json(j, f[4]);
    j->value("restricted", f[5] == "YES").begin_array("senders");
    std::vector<std::string> s = split_list(f[6]);
    // Senders are stored flat as name, number, name, number. A last item without a partner is left
    // out, and writing i + 1 on the left keeps an empty list from wrapping below zero.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      Entry e{s[i], s[i + 1], ""};
      j->begin_object().value("name", latin1_to_utf8(e.name)).value("number", latin1_to_utf8(e.number));
      j->value("id", entry_id(e)).end_object();
    }
    j->end_array().end_object();
  }
  j->end_array();
}

void action_json(Json* j, const Records& records) {
  j->begin_array("action");
  int id = 0;
  for (const auto& f : records) {
    if (f.size() < 3) continue;
    const int enc = encoding_of(f[0]);
    // The id grows only for records that pass the length test above, so here each numbered record
    // is also listed. A record without a fourth field counts as unrestricted.
    j->begin_object().value("id", ++id).value("encoding", enc).value("keyword", shown(f[1], enc));
    j->value("action", f[2]).value("restricted", f.size() > 3 && f[3] == "YES").end_object();
  }
  j->end_array();
}

void preconf_json(Json* j, const Records& records) {
  j->begin_array("preconf");
  int id = 0;
  for (const auto& f : records) {
    // Counted before the length test, unlike in the other two numbered lists: a record of one
    // field is not listed but still moves the ids of those after it.
    ++id;
    if (f.size() < 2) continue;
    const int enc = encoding_of(f[0]);
    j->begin_object().value("id", id).value("encoding", enc).value("text", shown(f[1], enc));
    groups_json(j, f.size() > 2 ? f[2] : "");
    j->end_object();
  }
  j->end_array();
}

// These entries carry no number. The id is built from name and number together, and auth_delete
// takes it apart again.
void auth_json(Json* j, const Records& records) {
  j->begin_array("auth");
  for (const auto& f : records) {
    if (f.size() < 2) continue;
    Entry e{f[0], f[1], ""};
    j->begin_object().value("name", latin1_to_utf8(e.name)).value("number", latin1_to_utf8(e.number));
    j->value("id", entry_id(e)).end_object();
  }
  j->end_array();
}

void list_triggers(httplib::Response& res) {
  bool b, a, p, s;
  Records broadcast = store("/var/config/trigger_broadcast", &b), action = store("/var/config/trigger_ctrl", &a);
  Records preconf = store("/var/config/preconf_sms", &p), auth = store("/var/config/authenticate_list", &s);
  Json j;
  j.begin_object().value("ok", true);
  // Lets the page tell a store file that could not be read from one that holds no records.
  j.object("present").value("broadcast", b).value("action", a).value("preconf", p).value("auth", s).end_object();
  broadcast_json(&j, broadcast);
  action_json(&j, action);
  preconf_json(&j, preconf);
  auth_json(&j, auth);
  send_json(res, j.end_object());
}

// ---- changing them -------------------------------------------------------

// Texts of one record in their stored form: Latin-1 with "enc=0" when every
// character fits the 7-bit code, else character codes in hexadecimal
// separated by ";" with "enc=2", which the server turns into UCS2.
struct Texts {
  std::string encoding_field;
  std::vector<std::string> values;
};

// One encoding covers the whole record, so a single character outside the 7-bit code turns all its
// texts into hexadecimal. Keyword "Hi" with the text "Ω" gives "enc=2", "48;69" and "3a9".
bool record_texts(const std::vector<std::string>& utf8, Texts* out, std::string* error) {
  bool seven = true;
  std::vector<std::string> latin1(utf8.size());
  for (size_t i = 0; i < utf8.size() && seven; ++i) {
    // Invalid UTF-8 also fails here and looks like a text that needs UCS2. The second loop then
    // meets it again and reports it.
    seven = utf8_to_latin1(utf8[i], &latin1[i]);
    for (size_t k = 0; seven && k < latin1[i].size(); ++k)
      seven = fits_seven_bit(static_cast<unsigned char>(latin1[i][k]), seven_bit_setting());
  }
  out->encoding_field = seven ? "enc=0" : "enc=2";
  // Also gives values its full size, which the loop below needs because it writes through
  // &out->values[i].
  out->values = latin1;
  for (size_t i = 0; i < utf8.size() && !seven; ++i) {
    if (!utf8_to_hex_list(utf8[i], &out->values[i])) {
      *error = "The text is not valid UTF-8";
      return false;
    }
  }
  return true;
}

// Returns false so that a check can set its message and leave in one statement.
bool fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

// A missing or non-numeric id gives 0, which no listed record has, since the lists count from 1.
long id_param(const httplib::Request& req) { return std::strtol(req.get_param_value("id").c_str(), nullptr, 10); }

// The broadcast record from field 1 on: encoding, priority, keyword, text,
// groups, "YES"/"NO", senders.
bool broadcast_record(const httplib::Request& req, Command* c, std::string* error) {
  Texts t;
  std::vector<std::string> groups;
  std::vector<Entry> senders;
  if (req.get_param_value("keyword").empty()) return fail(error, "The keyword is required");
  if (req.get_param_value("text").empty()) return fail(error, "The message text is required");
  if (!record_texts({req.get_param_value("keyword"), req.get_param_value("text")}, &t, error) ||
      !group_params(req, "group", &groups, error) || !entry_params(req, "sender", &senders, error))
    return false;
  std::string p = req.get_param_value("priority");
  std::vector<std::string> sender_items;
  // Flattened to name, number, name, number, the pairing that broadcast_json reads back.
  for (const Entry& e : senders) sender_items.insert(sender_items.end(), {e.name, e.number});
  const bool restricted = req.get_param_value("restricted") == "1";
  if (restricted && senders.empty()) return fail(error, "Choose the senders who may use the trigger");
  // A priority other than 1 or 3 becomes 2. Both parts are made by the code from fixed strings, so
  // they go in unchecked and bring their own separators.
  c->raw(t.encoding_field + "^|^").raw((p == "1" || p == "3" ? p : "2") + std::string("^|^"));
  c->field(t.values[0], "The keyword", kNameMax).field(t.values[1], "The message text", kTextMax);
  // With no groups the field is left empty, while an empty sender list is written as "[null]".
  c->list(groups, "A group name", kNameMax, false).raw(restricted ? "YES^|^" : "NO^|^");
  c->list(sender_items, "A sender", kNameMax, true);
  // The command keeps its first refusal through the whole chain, so one test at the end is enough.
  // It must come before the text is sent, because a refused field is simply absent from it.
  return c->ok() || fail(error, c->error());
}

// The trigger commands answer an edit with "ERROR: " and the store's answer.
void send_edit_outcome(httplib::Response& res, const Reply& r, const std::string& context) {
  // For an edit this is the answer that means success, in spite of its first word.
  if (r.answered && r.text == "ERROR: SUCCESS") return send_ok(res);
  Reply plain = r;
  if (plain.text.compare(0, 7, "ERROR: ") == 0) plain.text = plain.text.substr(7);
  // Brings the answer to one form: "ERROR: FAILED" loses its prefix above and becomes
  // "ERROR:FAILED" here. Texts that already start with "ERROR:" and a bare "ERROR" stay as they
  // are, and so does a reply that never came.
  if (plain.text.compare(0, 6, "ERROR:") != 0 && plain.text != "ERROR" && plain.answered)
    plain.text = "ERROR:" + plain.text;
  send_outcome(res, plain, context);
}

void broadcast_change(const App& app, const httplib::Request& req, httplib::Response& res, bool edit) {
  std::string error;
  Command c(edit ? "edit-sms trigger sms " : "add-sms trigger sms ");
  // An edit differs from an addition by the leading id; the fields after it are the same.
  if (edit) c.raw(std::to_string(id_param(req)) + "^|^");
  if (!broadcast_record(req, &c, &error)) return send_error(res, 400, error);
  Reply r = app.link.command(c.text());
  if (edit) return send_edit_outcome(res, r, "changing the broadcast trigger");
  send_outcome(res, r, "adding the broadcast trigger");
}

void delete_numbered(const App& app, const httplib::Request& req, httplib::Response& res, const char* object,
                     const char* context) {
  long id = id_param(req);
  if (id < 1) return send_error(res, 400, "No entry chosen to delete");
  // Built without the field checks, as the object name is a literal from the route table and the
  // id has been through strtol, so neither can hold a separator.
  send_outcome(res, app.link.command(std::string("del-sms trigger ") + object + " " + std::to_string(id) + "^|^"),
               context);
}

void action_edit(const App& app, const httplib::Request& req, httplib::Response& res) {
  std::string action = req.get_param_value("action"), error;
  bool known = false;
  // The match is exact and case-sensitive. It is what allows the action to be added with raw()
  // further down.
  for (const char* a : kActions) known = known || action == a;
  if (!known) return send_error(res, 400, "Choose one of the five actions");
  if (req.get_param_value("keyword").empty()) return send_error(res, 400, "The keyword is required");
  Texts t;
  if (!record_texts({req.get_param_value("keyword")}, &t, &error)) return send_error(res, 400, error);
  Command c("edit-sms trigger ctrl_data ");
  c.raw(std::to_string(id_param(req)) + "^|^" + t.encoding_field + "^|^").field(t.values[0], "The keyword", kNameMax);
  c.raw(action + "^|^").raw(req.get_param_value("restricted") == "1" ? "YES^|^" : "NO^|^");
  if (!c.ok()) return send_error(res, 400, c.error());
  send_edit_outcome(res, app.link.command(c.text()), "changing the action trigger");
}

void preconf_change(const App& app, const httplib::Request& req, httplib::Response& res, bool edit) {
  std::string error;
  std::vector<std::string> groups;
  Texts t;
  if (req.get_param_value("text").empty()) return send_error(res, 400, "The message text is required");
  if (!record_texts({req.get_param_value("text")}, &t, &error) || !group_params(req, "group", &groups, &error))
    return send_error(res, 400, error);
  Command c(edit ? "edit-sms trigger preconf_sms " : "add-sms trigger preconf_sms ");
  if (edit) c.raw(std::to_string(id_param(req)) + "^|^");
  c.raw(t.encoding_field + "^|^").field(t.values[0], "The message text", kTextMax);
  // An empty choice of groups is sent as "[null]" here, unlike in the broadcast record.
  c.list(groups, "A group name", kNameMax, true);
  if (!c.ok()) return send_error(res, 400, c.error());
  Reply r = app.link.command(c.text());
  if (edit) return send_edit_outcome(res, r, "changing the preconfigured message");
  send_outcome(res, r, "adding the preconfigured message");
}

bool is_authorised(const Entry& e) {
  bool present;
  // The number must match exactly, the name in either case: "Ann" and "ann" with one number are
  // the same sender.
  for (const auto& f : store("/var/config/authenticate_list", &present))
    if (f.size() >= 2 && f[1] == e.number && strcasecmp(f[0].c_str(), e.name.c_str()) == 0) return true;
  return false;
}

// The command answers "SUCCESS" whatever the store did, so the file tells.
void auth_add(const App& app, const httplib::Request& req, httplib::Response& res) {
  Entry e;
  std::string error;
  if (!latin1_param(req, "name", "The name", &e.name, &error) ||
      !latin1_param(req, "number", "The number", &e.number, &error))
    return send_error(res, 400, error);
  Command c("add-sms trigger auth-list ");
  c.required(e.name, "The name", kNameMax).required(e.number, "The number", kNameMax);
  if (!c.ok()) return send_error(res, 400, c.error());
  // Needed for the check after the command to mean anything: if the sender were already listed,
  // that check would pass even when the command had added nothing.
  if (is_authorised(e)) return send_error(res, 400, "This sender is already authorised");
  Reply r = app.link.command(c.text());
  if (!r.answered || r.text != "SUCCESS") return send_outcome(res, r, "adding the authorised sender");
  if (is_authorised(e)) return send_ok(res);
  send_error(res, 502, "The gateway did not add the authorised sender (the limit is 20 senders)");
}

void auth_delete(const App& app, const httplib::Request& req, httplib::Response& res) {
  Entry e;
  if (!parse_entry_id(req.get_param_value("id"), &e)) return send_error(res, 400, "No sender chosen to delete");
  Command c("del-sms trigger auth-list ");
  // field() rather than required(), so that a stored entry with an empty name or number can still
  // be deleted.
  c.field(e.name, "The name", kNameMax).field(e.number, "The number", kNameMax);
  if (!c.ok()) return send_error(res, 400, c.error());
  send_outcome(res, app.link.command(c.text()), "deleting the authorised sender");
}

}  // namespace

// Listing is a GET and every change a POST. One function serves both add and edit, told apart by
// the last argument, and the object names given to delete_numbered become part of the command.
void add_trigger_routes(httplib::Server& s, const App& app) {
  using Q = const httplib::Request&;
  using R = httplib::Response&;
  s.Get("/api/triggers", [](Q, R r) { list_triggers(r); });
  s.Post("/api/triggers/broadcast/add", [&app](Q q, R r) { broadcast_change(app, q, r, false); });
  s.Post("/api/triggers/broadcast/edit", [&app](Q q, R r) { broadcast_change(app, q, r, true); });
  s.Post("/api/triggers/broadcast/delete",
         [&app](Q q, R r) { delete_numbered(app, q, r, "sms", "deleting the broadcast trigger"); });
  s.Post("/api/triggers/action/edit", [&app](Q q, R r) { action_edit(app, q, r); });
  s.Post("/api/triggers/preconf/add", [&app](Q q, R r) { preconf_change(app, q, r, false); });
  s.Post("/api/triggers/preconf/edit", [&app](Q q, R r) { preconf_change(app, q, r, true); });
  s.Post("/api/triggers/preconf/delete",
         [&app](Q q, R r) { delete_numbered(app, q, r, "preconf_sms", "deleting the preconfigured message"); });
  s.Post("/api/triggers/auth/add", [&app](Q q, R r) { auth_add(app, q, r); });
  s.Post("/api/triggers/auth/delete", [&app](Q q, R r) { auth_delete(app, q, r); });
}

}  // namespace web
