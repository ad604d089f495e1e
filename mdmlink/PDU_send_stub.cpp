// Placeholder until the module is built; replaced by its real implementation.
#include "mdmlink/PDU.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int PDU_sendsms(int fd, sendqueue_node* node) { return -1; }
