// Stored broadcasts: the broadcast object (the trigger's job), its row form
// in the job database and the broadcast request file that the dispatch
// rebuilds from it, and the hook through which the dispatch runs the trigger.
//
// Row form (job_data): job id )|( modem index )|( encoding )|( text length )|(
//   sender )|( text )|( group list (items followed by "]|[")
// Request file, integers 32-bit in host byte order: job id (4), modem index
//   (1), encoding (4), text length L (4), sender (50, NUL-padded), text (L),
//   group list (the rest of the file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr size_t kBroadcastSenderField = 50;

struct BroadcastObject {
  uint32_t job_id = 0;
  uint8_t modem_index = 0;
  int32_t encoding = 0;
  int32_t priority = 2;
  std::string sender;
  std::string text;
  std::string group_list;
};

// The broadcast being handled (set by whoever starts a broadcast trigger).
extern std::optional<BroadcastObject> g_broadcast;

bool parse_broadcast_row(std::string_view job_data, BroadcastObject* b);
std::string pack_broadcast_request(const BroadcastObject& b);
bool unpack_broadcast_request(std::string_view bytes, BroadcastObject* b);

// Runs the broadcast trigger on g_broadcast (for_http_client as the dispatch
// was asked); its outcome is left in g_srv.broadcast_outcome. The trigger
// processing registers the function; without one the broadcast is not
// carried out (outcome: no recipients).
using BroadcastTrigger = void (*)(int for_http_client);
void set_broadcast_trigger(BroadcastTrigger trigger);
void run_broadcast_trigger(int for_http_client);

// The request that tells a trigger's sender about the broadcast: a text-form
// request from "admin" with the broadcast's text to its sender. 0, or -1 when
// there is no broadcast object or the file cannot be written.
int write_sender_request(const char* path);
