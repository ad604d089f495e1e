// The address book's files as the start-up load finds them (Address_Book,
// groups, sort_bootup, whatever they hold): the book loaded from them comes
// back the same after a save and a load, in its order and re-sorted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/platform.h"
#include "tests/fuzz/book_roundtrip.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::use_private_root();
  platform::mkdir_p("/var/AddressBook");
  return 0;
}

// Input: the order byte (0 "0", 1 "1", 2 no sort_bootup, else itself as the
// file), two bytes of the groups file's length, the groups file, then
// Address_Book.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t groups_length = std::min<size_t>((data[1] << 8 | data[2]), size - 3);
  switch (data[0]) {
    case 0: fuzz::write_file("/var/AddressBook/sort_bootup", "0\n"); break;
    case 1: fuzz::write_file("/var/AddressBook/sort_bootup", "1\n"); break;
    case 2: platform::unlink("/var/AddressBook/sort_bootup"); break;
    default: fuzz::write_file("/var/AddressBook/sort_bootup", input.substr(0, 1)); break;
  }
  fuzz::write_file("/var/AddressBook/groups", input.substr(3, groups_length));
  fuzz::write_file("/var/AddressBook/Address_Book", input.substr(3 + groups_length));
  addrbook_clear();
  addrbook_load();
  fuzz::check_book_survives_save_and_load();
  // Re-sorted into the other order, it survives too (or the sort is refused).
  if (std::string(addrbook_sort(g_addrbook.sort_by_number ? "0" : "1")) == "SUCCESS") {
    fuzz::check_book_survives_save_and_load();
  }
  addrbook_clear();
  return 0;
}
