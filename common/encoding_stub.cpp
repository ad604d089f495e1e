// Placeholder until the module is built; replaced by its real implementation.
#include "common/encoding.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

// Answers a fixed -1 and leaves out unwritten, whatever the arguments, so a caller must test the
// result before reading out.
int convert_ISO_to_7bit(const char* iso, int length, char* out, int out_size) { return -1; }
// There is no result to test here: out keeps whatever the caller had in it, and no terminator is
// added.
void convert_7bit_to_ISO(const char* sevenbit, int length, char* out) {  }
int pack_septets(const char* codes, int count, int start_bit_offset, char* out, int out_size) { return -1; }
int unpack_septets(const char* hex, int count, int start_bit_offset, char* out, int out_size) { return -1; }
int hex_digit_value(char c) { return -1; }
int hex_pair_value(const char* text) { return -1; }
int hex_to_bytes(const char* hex, int length, char* out, int out_size) { return -1; }
int bytes_to_hex(const unsigned char* bytes, int count, char* out, int out_size) { return -1; }
