// The text encodings of trigger records. A record's encoding field ("enc=2")
// says how its message texts were typed; texts of encoding 2 and above are
// stored as UCS2 in hexadecimal, four lower-case digits per character:
//   0, 1   plain text, stored as given
//   2      character codes in hexadecimal separated by ";"   48;65   -> 00480065
//   3      character codes in decimal separated by ";"       72;101  -> 00480065
//   4 ...  text with "&#<decimal>;" references               A&#233; -> 004100e9
// Values above 0xffff are written with as many digits as they need.
//
// Pure: every function refuses malformed input as a whole (false), so that
// nothing half converted is ever stored.
#pragma once

#include <string>
#include <string_view>

constexpr std::size_t kEncodingFieldWidth = 5;

// The encoding number of a field "<name>=<decimal>" of at most 5 characters.
// False without "=", with a sign or anything but digits after it, or when
// the field is longer.
bool parse_encoding_field(std::string_view field, int* encoding);

// Empty pieces between separators are skipped; a piece's value is read from
// its start up to the first character that is not a digit of its base.
bool hexlist_to_ucs2(std::string_view text, std::string* out);
bool declist_to_ucs2(std::string_view text, std::string* out);
// Plain bytes by their byte value; "&#" must be followed by decimal digits
// and ";".
bool entities_to_ucs2(std::string_view text, std::string* out);

// The text in the stored form of its encoding (unchanged for 0 and 1).
bool convert_trigger_text(std::string_view text, int encoding, std::string* out);

// The record rebuilt as field 1 "^|^" field 2 "^|^" converted field 3 "^|^"
// converted field 4 "^|^" and the rest unchanged. False when the record has
// fewer than four fields or a text cannot be converted.
bool convert_trigger_record(std::string_view record, int encoding, std::string* out);
