// Placeholder until the module is built; replaced by its real implementation.
#include "mdmlink/send_queue.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

// The command is dropped without a trace: with no result to return, the caller cannot tell.
void sendqueue_jobs_process_cmd(const char* command) {  }
void sendqueue_jobs_add_all_unfinished_jobs_file() {  }
void sendqueue_node_clear(sendqueue_node* node) {  }
// Returns -1 with the node untouched, so its fields still hold whatever the caller had put there,
// or nothing defined in a fresh node.
int sendqueue_node_fill_from_message(const char* command, sendqueue_node* node) { return -1; }
int sendqueue_node_fill_from_file(const char* command, sendqueue_node* node) { return -1; }
int sendqueue_node_calc_spans(sendqueue_node* node) { return -1; }
int sendqueue_queue_add_node(sendqueue_node* node) { return -1; }
int sendqueue_node_get_next_number(sendqueue_node* node) { return -1; }
void sendqueue_jobs_add_file(sendqueue_node* node) {  }
void sendqueue_jobs_remove_file(sendqueue_node* node) {  }
void sendqueue_node_free(sendqueue_node* node) {  }
void sendqueue_node_display(sendqueue_node* node) {  }
// No node is taken and fd is not used; the answer is -1 for any descriptor, valid or not.
int sendqueue_send_next(int fd) { return -1; }
void sendqueue_message_failed(int fd, sendqueue_node* node) {  }
void sendqueue_front_done(int status) {  }
int textmode_sendsms(int fd, sendqueue_node* node) { return -1; }
