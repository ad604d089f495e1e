// Conversion between ISO-8859-1 text and the 7-bit code ("3gpp" GSM default
// alphabet or "pccp437" plain ASCII, chosen by `sevenbit-charset` in
// /var/config/api.conf on every conversion), septet packing and hex helpers.
#pragma once

#include <cstddef>

int convert_ISO_to_7bit(const char* iso, int length, char* out, int out_size);
void convert_7bit_to_ISO(const char* sevenbit, int length, char* out);
int pack_septets(const char* codes, int count, int start_bit_offset, char* out, int out_size);
int unpack_septets(const char* hex, int count, int start_bit_offset, char* out, int out_size);
int hex_digit_value(char c);
int hex_pair_value(const char* text);
int hex_to_bytes(const char* hex, int length, char* out, int out_size);
int bytes_to_hex(const unsigned char* bytes, int count, char* out, int out_size);
