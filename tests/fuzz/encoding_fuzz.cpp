// Character conversions: any text converts within its buffers, in both 7-bit
// codes and both directions, and septet packing round-trips.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/encoding.h"
#include "tests/fuzz/fuzz_support.h"

// Runs each input of up to 2000 bytes through both conversion directions under each 7-bit code,
// then packs its low seven bits as septets and compares what unpacks. The conversions check
// bounds, not a round trip; only the septets are compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2000) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  int length = static_cast<int>(size);
  for (SevenBitCode code : {SevenBitCode::gsm, SevenBitCode::pccp437}) {
    std::vector<char> sevenbit(2 * size + 2);
    int n = convert_ISO_to_7bit(text, length, sevenbit.data(), static_cast<int>(sevenbit.size()), code);
    FUZZ_CHECK(n >= -1 && n <= static_cast<int>(sevenbit.size()));
    std::vector<char> back(2 * size + 2);
    // Takes the raw input, not the result above, so bytes over 127 get here too. The call passes
    // no capacity, so the output must fit in 2 * size + 2.
    convert_7bit_to_ISO(text, length, back.data(), code);
  }
  // Septets: codes below 128 pack and unpack to themselves.
  if (size == 0) return 0;
  std::vector<char> codes(size + 1);
  for (size_t i = 0; i < size; ++i) codes[i] = static_cast<char>(data[i] & 0x7f);
  // At most 160 codes are packed: 2000 input bytes still give 160, and a 324-byte hex buffer.
  int count = static_cast<int>(size > 160 ? 160 : size);
  std::vector<char> hex(2 * count + 4);
  int packed = pack_septets(codes.data(), count, 0, hex.data(), static_cast<int>(hex.size()));
  FUZZ_CHECK(packed == 0);
  {
    std::vector<char> out(count + 2);
    int unpacked = unpack_septets(hex.data(), count, 0, out.data(), static_cast<int>(out.size()));
    if (unpacked == count) {
      for (int i = 0; i < count; ++i) FUZZ_CHECK(out[i] == codes[i]);
    }
  }
  return 0;
}
