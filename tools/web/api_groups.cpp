// Groups: listing, members page by page, add (empty, with members or with
// everyone), rename, delete, add and remove members.
#include "tools/web/charset.h"
#include "tools/web/command_text.h"
#include "tools/web/routes.h"

namespace web {
namespace {

// Bounds the loop in all_groups: pages start at 1, 11, 21, 31 and 41, so it makes at most five
// requests.
constexpr long kMaxGroups = 50;

// One page of group names; false with *problem.
bool group_page(const App& app, long start, std::vector<std::string>* names, long* total, std::string* problem) {
  // A usable listing needs both an answer and the text kResponseFile; the names themselves are
  // then read from r.listing.
  Reply r = app.link.command("get-sms groups " + std::to_string(start) + "^|^");
  if (!r.answered || r.text != kResponseFile) {
    *problem = reply_problem(r, "listing the groups");
    return false;
  }
  if (!parse_group_listing(r.listing, names, total)) {
    *problem = "The gateway's listing of the groups could not be read";
    return false;
  }
  return true;
}

// Shared by the paged and the full listing. The name is converted to UTF-8 for display, while the
// id is the hex of the unconverted Latin-1 bytes ("AB" becomes "4142"), so the gateway's exact
// spelling survives the round trip through the browser.
void groups_json(httplib::Response& res, long start, long total, const std::vector<std::string>& names) {
  Json j;
  j.begin_object().value("ok", true).value("start", start).value("total", total).begin_array("groups");
  for (const std::string& n : names)
    j.begin_object().value("name", latin1_to_utf8(n)).value("id", to_hex(n)).end_object();
  send_json(res, j.end_array().end_object());
}

// The start position is echoed in the answer, so the page can tell which part of the total it
// shows.
void list_groups(const App& app, const httplib::Request& req, httplib::Response& res) {
  std::vector<std::string> names;
  long total = 0;
  std::string problem;
  const long start = start_param(req);
  if (!group_page(app, start, &names, &total, &problem)) return send_error(res, 502, problem);
  groups_json(res, start, total, names);
}

// Every group, for the choosers of the other pages (at most 50, five pages).
void all_groups(const App& app, httplib::Response& res) {
  // page is handed to group_page again on each pass and then appended to all, so it must hold just
  // the current page after each call.
  std::vector<std::string> all, page;
  long total = 0;
  std::string problem;
  for (long start = 1; start <= kMaxGroups; start += 10) {
    // A failure on a later page discards the groups gathered so far: the choosers get an error
    // rather than a list that looks complete but is not.
    if (!group_page(app, start, &page, &total, &problem)) return send_error(res, 502, problem);
    all.insert(all.end(), page.begin(), page.end());
    // With 23 groups in pages of ten, the third pass brings all to 23 and the loop ends. The test
    // for an empty page ends it as well when the gateway announces a larger total than it
    // delivers.
    if (page.empty() || static_cast<long>(all.size()) >= total) break;
  }
  groups_json(res, 1, total, all);
}

// Lists one page of a group's members. The group arrives as the hex id that groups_json hands out
// and is decoded before it goes into the command.
void list_members(const App& app, const httplib::Request& req, httplib::Response& res) {
  std::string group;
  if (!parse_group_id(req.get_param_value("group"), &group)) return send_error(res, 400, "No group chosen");
  const long start = start_param(req);
  Command c("get-sms group ");
  c.field(group, "The group name", kNameMax).raw(std::to_string(start) + "^|^");
  if (!c.ok()) return send_error(res, 400, c.error());
  Reply r = app.link.command(c.text());
  // A plain "SUCCESS" in place of a listing is how a vanished group shows here. This must come
  // before the general check below, which would turn it into a 502.
  if (r.answered && r.text == "SUCCESS") return send_error(res, 404, "The group no longer exists");
  std::vector<Entry> members;
  long total = 0;
  if (!r.answered || r.text != kResponseFile) return send_error(res, 502, reply_problem(r, "listing the members"));
  if (!parse_entry_listing(r.listing, &members, &total))
    return send_error(res, 502, "The gateway's listing of the members could not be read");
  Json j;
  j.begin_object().value("ok", true).value("start", start).value("total", total);
  entries_json(&j, "members", members);
  send_json(res, j.end_object());
}

// Appends name and number for each member, in that order. An empty list adds nothing, which
// add_group relies on to create a group without members.
void member_pairs(Command* c, const std::vector<Entry>& members) {
  for (const Entry& e : members) c->field(e.name, "A member's name", kNameMax).field(e.number, "A member's number", kNameMax);
}

// Creates the group with one command: the name first, then either the marker for everyone or the
// chosen members.
void add_group(const App& app, const httplib::Request& req, httplib::Response& res) {
  std::string name, error;
  std::vector<Entry> members;
  // The members are checked even when "everyone" is set, so a bad member id still gives a 400
  // although the list would not be used.
  if (!latin1_param(req, "name", "The group name", &name, &error) || !entry_params(req, "member", &members, &error))
    return send_error(res, 400, error);
  Command c("add-sms groups ");
  c.required(name, "The group name", kNameMax);
  // "[null]" takes the place of the member pairs, and any members sent along are ignored. It is
  // appended raw, so it brings its own separator.
  if (req.get_param_value("everyone") == "1") c.raw("[null]^|^");
  else member_pairs(&c, members);
  if (!c.ok()) return send_error(res, 400, c.error());
  send_outcome(res, app.link.command(c.text()), "adding the group");
}

// The old name comes from the hex id and is already in the gateway's bytes; the new one is typed
// text and has to pass the Latin-1 conversion first. The command takes the old name before the new
// one.
void rename_group(const App& app, const httplib::Request& req, httplib::Response& res) {
  std::string old, name, error;
  if (!parse_group_id(req.get_param_value("group"), &old)) return send_error(res, 400, "No group chosen");
  if (!latin1_param(req, "name", "The new group name", &name, &error)) return send_error(res, 400, error);
  Command c("edit-sms groups ");
  c.field(old, "The group name", kNameMax).required(name, "The new group name", kNameMax);
  if (!c.ok()) return send_error(res, 400, c.error());
  send_outcome(res, app.link.command(c.text()), "renaming the group");
}

// All chosen groups go into a single delete command. A bad id or field stops the request before
// anything is sent.
void delete_groups(const App& app, const httplib::Request& req, httplib::Response& res) {
  std::vector<std::string> groups;
  std::string error;
  if (!group_params(req, "group", &groups, &error)) return send_error(res, 400, error);
  // An empty selection passes group_params without an error, so it is caught here before a command
  // naming no group is built.
  if (groups.empty()) return send_error(res, 400, "No group chosen to delete");
  Command c("del-sms groups ");
  for (const std::string& g : groups) c.field(g, "A group name", kNameMax);
  if (!c.ok()) return send_error(res, 400, c.error());
  send_outcome(res, app.link.command(c.text()), "deleting the group");
}

// verb "add-sms" or "del-sms" on the object "group".
void change_members(const App& app, const httplib::Request& req, httplib::Response& res, const char* verb) {
  std::string group, error;
  std::vector<Entry> members;
  if (!parse_group_id(req.get_param_value("group"), &group)) return send_error(res, 400, "No group chosen");
  if (!entry_params(req, "member", &members, &error)) return send_error(res, 400, error);
  if (members.empty()) return send_error(res, 400, "No contact chosen");
  Command c(std::string(verb) + " group ");
  c.field(group, "The group name", kNameMax);
  member_pairs(&c, members);
  if (!c.ok()) return send_error(res, 400, c.error());
  // The verb also picks the wording for the outcome; a value other than "add-sms" is described as
  // a removal.
  bool adding = std::string(verb) == "add-sms";
  send_outcome(res, app.link.command(c.text()), adding ? "adding the members" : "removing the members");
}

}  // namespace

// The handlers keep a reference to app, so it must live as long as the server does.
void add_group_routes(httplib::Server& s, const App& app) {
  s.Get("/api/groups", [&app](const httplib::Request& q, httplib::Response& r) { list_groups(app, q, r); });
  s.Get("/api/groups/all", [&app](const httplib::Request&, httplib::Response& r) { all_groups(app, r); });
  s.Get("/api/groups/members", [&app](const httplib::Request& q, httplib::Response& r) { list_members(app, q, r); });
  s.Post("/api/groups/add", [&app](const httplib::Request& q, httplib::Response& r) { add_group(app, q, r); });
  s.Post("/api/groups/rename", [&app](const httplib::Request& q, httplib::Response& r) { rename_group(app, q, r); });
  s.Post("/api/groups/delete", [&app](const httplib::Request& q, httplib::Response& r) { delete_groups(app, q, r); });
  // The two member routes share one handler and fix the verb here, so the client cannot choose the
  // gateway command itself.
  s.Post("/api/groups/members/add",
         [&app](const httplib::Request& q, httplib::Response& r) { change_members(app, q, r, "add-sms"); });
  s.Post("/api/groups/members/remove",
         [&app](const httplib::Request& q, httplib::Response& r) { change_members(app, q, r, "del-sms"); });
}

}  // namespace web
