// The simulator's own SMS transfer-unit codec (SMS-SUBMIT decoding, SMS-DELIVER
// encoding, GSM 7-bit default alphabet, semi-octet addresses). Pure functions,
// no I/O; deliberately independent of the modem process's PDU code so that
// each checks the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gsmsim {

using Bytes = std::vector<uint8_t>;

enum class Alphabet { kGsm7, kEightBit, kUcs2 };

// Data coding scheme to alphabet; *compressed set when the scheme says so.
Alphabet alphabet_of(int dcs, bool* compressed = nullptr);

// Unicode text <-> GSM 7-bit default alphabet septets (extension table through
// escape 0x1B). Characters without a GSM form become '?'.
std::vector<uint8_t> unicode_to_gsm(const std::u32string& text);
std::u32string gsm_to_unicode(const std::vector<uint8_t>& septets);

std::u32string utf8_decode(const std::string& s);
std::string utf8_encode(const std::u32string& s);

// Septet packing; fill_bits are the bits left free before the first septet
// (after a user-data header).
Bytes pack_septets(const std::vector<uint8_t>& septets, int fill_bits);
std::vector<uint8_t> unpack_septets(const Bytes& data, int fill_bits, size_t count);

std::string to_hex(const Bytes& b, bool upper = true);
bool from_hex(const std::string& hex, Bytes* out);

struct Concat {
  bool present = false;
  int ref = 0, total = 0, seq = 0;
};

// A user-data header: its raw bytes and the concatenation element if any.
struct UserDataHeader {
  Bytes raw;  // without the length octet
  Concat concat;
};

struct Submit {
  int first_octet = 0;
  int mr = 0;
  std::string da;   // digits, '+' in front for international numbers
  int toda = 0;
  int pid = 0;
  int dcs = 0;
  int vpf = 0;
  Bytes vp;
  int udl = 0;
  bool has_udh = false;
  UserDataHeader udh;
  Bytes ud;                 // user data as carried (header included)
  std::vector<uint8_t> septets;  // 7-bit text septets (header excluded)
  Bytes payload;            // 8-bit or UCS2 data without the header
  std::u32string text;      // decoded text (7-bit or UCS2; 8-bit as Latin-1)
  bool compressed = false;
};

// Decodes a TPDU that starts with the service-centre part when with_sca is
// true. Returns false with *error on a malformed unit.
bool decode_submit(const Bytes& pdu, bool with_sca, Submit* out, std::string* error);

struct Deliver {
  std::string sca = "+15550009999";  // service centre, "" for none
  std::string oa;                    // '+' in front: international (0x91)
  int tooa = -1;                     // -1: from the address form
  int pid = 0;
  int dcs = 0;
  std::string scts = "26/03/05,12:34:56+04";  // yy/MM/dd,hh:mm:ss(+|-)zz
  bool has_udh = false;
  Bytes udh;                          // header without its length octet
  std::vector<uint8_t> septets;       // 7-bit text
  Bytes payload;                      // 8-bit / UCS2 data
  bool more_messages = false;
};

// Builds a DELIVER unit; *tpdu_len gets the length without the service centre.
Bytes encode_deliver(const Deliver& d, int* tpdu_len);
// The user-data length value of the unit (septets or octets).
int deliver_udl(const Deliver& d);

// Address helpers.
int address_type_of(const std::string& number);
Bytes encode_address_digits(const std::string& digits);  // semi-octets
std::string decode_address(const Bytes& pdu, size_t* pos, size_t digits, int type, bool* ok);
// Service-centre timestamp "yy/MM/dd,hh:mm:ss+zz" (zone in quarter hours) to 7 octets.
Bytes encode_scts(const std::string& scts);
Bytes make_concat_udh(int ref, int total, int seq);
UserDataHeader parse_udh(const Bytes& raw);

}  // namespace gsmsim
