/*
 * Converts a broadcast between its database row, its binary request file and the object in memory,
 * and runs the registered trigger on the broadcast held in g_broadcast. The pack and unpack
 * functions follow one byte layout, which leaves the priority out, so an unpacked object keeps the
 * priority it had before. g_broadcast has to be filled before the trigger runs or a sender request
 * is written; the outcome of a run is then read from g_srv.
 */
#include "msgcore/jobs/broadcast_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/platform.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "job_file";

std::optional<BroadcastObject> g_broadcast;

namespace {

BroadcastTrigger g_trigger = nullptr;

// Splits at ")|(" into at most `count` fields, the last taking the rest.
std::vector<std::string_view> split_fields(std::string_view text, size_t count) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (out.size() + 1 < count) {
    size_t end = text.find(")|(", start);
    if (end == std::string_view::npos) break;
    out.push_back(text.substr(start, end - start));
    start = end + 3;
  }
  out.push_back(text.substr(start));
  return out;
}

long number_of(std::string_view text) { return std::strtol(std::string(text).c_str(), nullptr, 10); }

void put32(std::string* out, uint32_t v) { out->append(reinterpret_cast<const char*>(&v), 4); }

uint32_t get32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

}  // namespace

bool parse_broadcast_row(std::string_view job_data, BroadcastObject* b) {
  std::vector<std::string_view> f = split_fields(job_data, 7);
  // All seven fields are required, and the object is untouched when one is absent. The text length
  // in f[3] is not read, since the separators bound the text; a field that does not start with a
  // number counts as 0.
  if (f.size() < 7) return false;
  b->job_id = static_cast<uint32_t>(std::strtoul(std::string(f[0]).c_str(), nullptr, 10));
  b->modem_index = static_cast<uint8_t>(number_of(f[1]));
  b->encoding = static_cast<int32_t>(number_of(f[2]));
  b->sender = std::string(f[4].substr(0, kBroadcastSenderField - 1));
  b->text = std::string(f[5]);
  b->group_list = std::string(f[6]);
  return true;
}

std::string pack_broadcast_request(const BroadcastObject& b) {
  std::string out;
  put32(&out, b.job_id);
  out += static_cast<char>(b.modem_index);
  put32(&out, static_cast<uint32_t>(b.encoding));
  put32(&out, static_cast<uint32_t>(b.text.size()));
  std::string sender(kBroadcastSenderField, '\0');
  std::memcpy(&sender[0], b.sender.data(), std::min(b.sender.size(), kBroadcastSenderField - 1));
  out += sender;
  out += b.text;
  out += b.group_list;
  return out;
}

bool unpack_broadcast_request(std::string_view bytes, BroadcastObject* b) {
  // The integers take 4 + 1 + 4 + 4 = 13 bytes and the sender 50, so the text starts at byte 63;
  // with a 5-byte text the group list starts at byte 68.
  constexpr size_t kFixed = 13 + kBroadcastSenderField;
  if (bytes.size() < kFixed) return false;
  const uint32_t length = get32(bytes, 9);
  // The size check above keeps this subtraction from wrapping below zero.
  if (bytes.size() - kFixed < length) return false;
  b->job_id = get32(bytes, 0);
  b->modem_index = static_cast<uint8_t>(bytes[4]);
  b->encoding = static_cast<int32_t>(get32(bytes, 5));
  b->sender = std::string(bytes.data() + 13, strnlen(bytes.data() + 13, kBroadcastSenderField));
  b->text = std::string(bytes.substr(kFixed, length));
  b->group_list = std::string(bytes.substr(kFixed + length));
  return true;
}

void set_broadcast_trigger(BroadcastTrigger trigger) { g_trigger = trigger; }

void run_broadcast_trigger(int for_http_client) {
  // Cleared first, so that a trigger which sets no outcome does not leave that of the previous
  // run.
  g_srv.broadcast_outcome = BroadcastOutcome::none;
  if (g_trigger != nullptr) {
    g_trigger(for_http_client);
    return;
  }
  SLOG_D(3, "Broadcast of job %u not carried out (trigger processing not available)",
         g_broadcast ? g_broadcast->job_id : 0u);
  g_broadcast.reset();
  g_srv.broadcast_outcome = BroadcastOutcome::no_recipients;
}

int write_sender_request(const char* path) {
  if (!g_broadcast) return -1;
  const std::string numbers = quoted_list_to_fields(g_broadcast->sender, false);
  FILE* f = platform::fopen(path, "w");
  if (f == nullptr) return -1;
  const std::string& text = g_broadcast->text;
  bool ok = std::fprintf(f, "admin)|(%d)|(%zu)|(", g_broadcast->encoding, text.size()) > 0 &&
            std::fwrite(text.data(), 1, text.size(), f) == text.size() &&
            std::fprintf(f, ")|(NUMBER:%zu:%s)|(NAME:0:)|(GROUP:0:", numbers.size(), numbers.c_str()) > 0;
  // fclose is evaluated first: the file is closed even after a failed write, and an error while
  // flushing the buffer also gives -1.
  return std::fclose(f) == 0 && ok ? 0 : -1;
}
