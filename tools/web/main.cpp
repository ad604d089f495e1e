// smsweb: the gateway's web interface, served on 127.0.0.1 only.
//   smsweb [--port N] [--static DIR] [--timeout S]
// --port 0 takes any free port. The address is printed once the server
// listens ("smsweb: listening on http://127.0.0.1:<port>/"). It talks to the
// gateway only through its command port, the response file, the request files
// of "send-sms" and the files the appliance's pages read; it keeps no state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "tools/web/routes.h"

#ifndef SMSWEB_STATIC_DIR
#define SMSWEB_STATIC_DIR "static"
#endif

namespace {

int usage() {
  std::fprintf(stderr, "usage: smsweb [--port N] [--static DIR] [--timeout SECONDS]\n");
  return 2;
}

void add_guards(httplib::Server& s, const web::App& app) {
  s.set_pre_routing_handler([&app](const httplib::Request& req, httplib::Response& res) {
    std::string why;
    if (req.path.compare(0, 5, "/api/") != 0 || web::request_allowed(req, app.port, &why))
      return httplib::Server::HandlerResponse::Unhandled;
    web::send_error(res, 403, why);
    return httplib::Server::HandlerResponse::Handled;
  });
  s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self' data:");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
  });
  s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.compare(0, 5, "/api/") == 0 && res.status == 404) web::send_error(res, 404, "No such request");
  });
}

}  // namespace

int main(int argc, char** argv) {
  platform::init_or_exit("smsweb");
  int port = 8205;
  double timeout = 10;
  web::App app{web::GatewayLink(), SMSWEB_STATIC_DIR, 0};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--port") port = std::atoi(argv[++i]);
    else if (a == "--static") app.static_dir = argv[++i];
    else if (a == "--timeout") timeout = std::atof(argv[++i]);
    else return usage();
  }
  app.link = web::GatewayLink(timeout);
  httplib::Server server;
  if (!server.set_mount_point("/", app.static_dir)) {
    std::fprintf(stderr, "smsweb: the pages' directory %s is missing\n", app.static_dir.c_str());
    return 1;
  }
  server.set_payload_max_length(16 * 1024 * 1024);  // a CSV upload at most
  add_guards(server, app);
  for (auto add : {web::add_contact_routes, web::add_group_routes, web::add_send_routes, web::add_mailbox_routes,
                   web::add_status_routes, web::add_trigger_routes, web::add_csv_routes})
    add(server, app);
  app.port = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (app.port <= 0) {
    std::fprintf(stderr, "smsweb: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
    return 1;
  }
  std::printf("smsweb: listening on http://127.0.0.1:%d/\n", app.port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
