// The run-time files the server prepares at start-up.
#pragma once

#include <string>

// Step 1: "touch /var/run/init_address_book".
void touch_init_address_book();
// Step 8: unpack a saved address-book archive, the address-book and job
// directories, and the statistics files when missing.
void prepare_runtime_files();
// Step 10: 0 when disabled or missing, else the max-digits value.
int read_international_dialing_limit();
// A path quoted for the shell: every byte kept, none interpreted.
std::string shell_quote(const std::string& text);
