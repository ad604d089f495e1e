// Conversion between ISO-8859-1 text and a 7-bit code, septet packing and hex
// helpers. Pure: the 7-bit code is a parameter; which one the appliance uses
// is the `sevenbit-charset` setting, read by the caller once per message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The two 7-bit codes: the GSM 7-bit default alphabet with its extension table
// ("3gpp"), or plain ASCII ("pccp437", also for any other value).
enum class SevenBitCode { pccp437, gsm };

// The code a `sevenbit-charset` value names ("3gpp" exactly: gsm).
SevenBitCode sevenbit_code_from_setting(const char* value);
// The `sevenbit-charset` setting of /var/config/api.conf (pccp437 when the file
// or the key is missing). The conversions never read it themselves. The value
// is kept; the file is read again only when its identity, size or modification
// time differ from the last read (one stat per call).
SevenBitCode read_sevenbit_charset();
// Test hook: how many times read_sevenbit_charset has read api.conf.
int sevenbit_charset_file_reads();

int convert_ISO_to_7bit(const char* iso, int length, char* out, int out_size, SevenBitCode code);
void convert_7bit_to_ISO(const char* sevenbit, int length, char* out, SevenBitCode code);
int pack_septets(const char* codes, int count, int start_bit_offset, char* out, int out_size);
int unpack_septets(const char* hex, int count, int start_bit_offset, char* out, int out_size);
// The same over the first hex_len characters of `hex` (no terminator needed;
// a zero byte among them still ends the text).
int unpack_septets_n(const char* hex, int hex_len, int count, int start_bit_offset, char* out, int out_size);
int hex_digit_value(char c);
int hex_pair_value(const char* text);
int hex_to_bytes(const char* hex, int length, char* out, int out_size);
int bytes_to_hex(const unsigned char* bytes, int count, char* out, int out_size);
// Two lower-case hexadecimal digits a byte.
std::string hex_of(std::string_view bytes);
// The bytes of hexadecimal pairs, up to the first pair that is not one.
std::string bytes_of_hex(std::string_view hex);
