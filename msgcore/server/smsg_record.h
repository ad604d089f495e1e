// The 400-byte action buffer that the message processor reads, built from a
// received-message datagram of mdmlink split by wire::split_received. Pure.
#pragma once

#include <cstddef>

#include "common/wire.h"

constexpr size_t kActionBufferSize = 400;

// Byte 0 the modem index digit, byte 1 the coding digit, 2-51 the sender (at
// most 50 characters), 52-399 the text (cut so that a zero byte remains).
void build_action_buffer(const wire::ReceivedFields& f, char (&buffer)[kActionBufferSize]);
