// Phone book: listing and search page by page, add, edit, delete.
#include "tools/web/command_text.h"
#include "tools/web/routes.h"

namespace web {
namespace {

// Sends one listing command, with the search text in front of the start position when there is
// one, and turns the reply into JSON. Bad input is answered with 400, a gateway reply that cannot
// be used with 502.
void list_contacts(const App& app, const httplib::Request& req, httplib::Response& res) {
  std::string query, error;
  if (!latin1_param(req, "q", "The search text", &query, &error)) return send_error(res, 400, error);
  const long start = start_param(req);
  Command c("get-sms phone_book ");
  if (!query.empty()) c.field(query, "The search text", kNameMax);
  // The start position is appended raw, so the separator has to be written out here. Without a
  // search text, start 11 gives "get-sms phone_book 11^|^".
  c.raw(std::to_string(start) + "^|^");
  if (!c.ok()) return send_error(res, 400, c.error());
  Reply r = app.link.command(c.text());
  std::vector<Entry> entries;
  long total = 0;
  // A search that finds nothing is answered with an error reply.
  bool nothing_found = !query.empty() && r.answered && r.text.compare(0, 5, "ERROR") == 0;
  // An empty search result skips the parsing and goes out as a normal answer with total 0 and no
  // entries. The same error reply without a search text is still reported as 502.
  if (!nothing_found) {
    if (!r.answered || r.text != kResponseFile) return send_error(res, 502, reply_problem(r, "listing the phone book"));
    if (!parse_entry_listing(r.listing, &entries, &total))
      return send_error(res, 502, "The gateway's listing of the phone book could not be read");
  }
  Json j;
  j.begin_object().value("ok", true).value("start", start).value("total", total);
  entries_json(&j, "entries", entries);
  send_json(res, j.end_object());
}

// Name, number and description of the form, checked; false with *error.
bool entry_fields(const httplib::Request& req, Entry* e, std::string* error) {
  // The && chain stops at the first bad field, so *error describes that one; fields read before it
  // stay filled in *e.
  return latin1_param(req, "name", "The name", &e->name, error) &&
         latin1_param(req, "number", "The number", &e->number, error) &&
         latin1_param(req, "description", "The description", &e->description, error);
}

// Builds the command in the order name, number, description, then one field per chosen group. The
// groups come last because their number varies.
void add_contact(const App& app, const httplib::Request& req, httplib::Response& res) {
  Entry e;
  std::string error;
  std::vector<std::string> groups;
  if (!entry_fields(req, &e, &error) || !group_params(req, "group", &groups, &error))
    return send_error(res, 400, error);
  Command c("add-sms phone_book ");
  c.required(e.name, "The name", kNameMax).required(e.number, "The number", kNameMax);
  c.field(e.description, "The description", kDescriptionMax);
  for (const std::string& g : groups) c.field(g, "A group name", kNameMax);
  // Field problems are collected in the command and checked once here, before anything is sent to
  // the gateway.
  if (!c.ok()) return send_error(res, 400, c.error());
  send_outcome(res, app.link.command(c.text()), "adding the contact");
}

// The id carries the old name and number, which together identify the entry. They go first in the
// command, followed by the new values; the old ones are taken from the request and not looked up
// again.
void edit_contact(const App& app, const httplib::Request& req, httplib::Response& res) {
  Entry old, now;
  std::string error;
  if (!parse_entry_id(req.get_param_value("id"), &old)) return send_error(res, 400, "No contact chosen to edit");
  if (!entry_fields(req, &now, &error)) return send_error(res, 400, error);
  Command c("edit-sms phone_book ");
  c.field(old.name, "The old name", kNameMax).field(old.number, "The old number", kNameMax);
  c.required(now.name, "The name", kNameMax).required(now.number, "The number", kNameMax);
  c.field(now.description, "The description", kDescriptionMax);
  if (!c.ok()) return send_error(res, 400, c.error());
  send_outcome(res, app.link.command(c.text()), "changing the contact");
}

// Deletes all chosen contacts with a single command of name and number pairs. One id that cannot
// be read rejects the whole request, so no part of the selection is deleted in that case.
void delete_contacts(const App& app, const httplib::Request& req, httplib::Response& res) {
  std::vector<Entry> entries;
  std::string error;
  if (!entry_params(req, "id", &entries, &error)) return send_error(res, 400, error);
  // Without this check a request with no ids would send a delete command that names no contact.
  if (entries.empty()) return send_error(res, 400, "No contact chosen to delete");
  Command c("del-sms phone_book ");
  for (const Entry& e : entries) c.field(e.name, "A name", kNameMax).field(e.number, "A number", kNameMax);
  if (!c.ok()) return send_error(res, 400, c.error());
  send_outcome(res, app.link.command(c.text()), "deleting the contact");
}

}  // namespace

// The handlers capture app by reference, so it must outlive the server. Everything that changes
// the phone book is a POST; the listing alone is a GET.
void add_contact_routes(httplib::Server& s, const App& app) {
  s.Get("/api/contacts", [&app](const httplib::Request& q, httplib::Response& r) { list_contacts(app, q, r); });
  s.Post("/api/contacts/add", [&app](const httplib::Request& q, httplib::Response& r) { add_contact(app, q, r); });
  s.Post("/api/contacts/edit", [&app](const httplib::Request& q, httplib::Response& r) { edit_contact(app, q, r); });
  s.Post("/api/contacts/delete",
         [&app](const httplib::Request& q, httplib::Response& r) { delete_contacts(app, q, r); });
}

}  // namespace web
