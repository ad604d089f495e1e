// The command interface over the real command socket: a server in its
// sandbox, started with a given address book, asked with length and command
// datagrams; the reply and /var/run/RESPONSE_FILE are what a client sees.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/integration/msgcore_support.h"

namespace msgcore_test {

// An Address_Book record: key, other field, description, group positions.
inline std::string book_record(const std::string& key, const std::string& other,
                               const std::string& description = "", const std::string& groups = "") {
  return key + "^|^" + other + "^|^" + description + "^|^" + groups + "^|^\n";
}

// The records a listing writes into the response file.
inline std::string entry_record(const std::string& name, const std::string& number,
                                const std::string& description = "") {
  return std::to_string(name.size() + number.size() + description.size() + 12) + "^|^" + name + "^|^" +
         number + "^|^" + description + "^|^";
}
inline std::string closing_record(int count) {
  std::string rest = "^|^MAX_ELEMENTS=" + std::to_string(count);
  return std::to_string(rest.size()) + rest;
}

// A command, the reply it gets, and (when given) the response file after it.
struct CommandCase {
  std::string command;
  std::string reply;
  std::optional<std::string> response = std::nullopt;
};

class CommandFixture : public ServerFixture {
 protected:
  // Starts the server on this address book (records of book_record) and groups.
  void start_with_book(const std::string& records, const std::vector<std::string>& groups = {},
                       const char* sort_bootup = "0\n") {
    box_.write_file("/var/AddressBook/Address_Book", records);
    std::string names;
    for (const std::string& g : groups) names += g + "\n";
    if (!groups.empty()) box_.write_file("/var/AddressBook/groups", names);
    box_.write_file("/var/AddressBook/sort_bootup", sort_bootup);
    start_server();
  }

  std::string response() const { return box_.read_file("/var/run/RESPONSE_FILE"); }

  // Asks every case in order over one socket; each reply and response file must match.
  void expect_cases(const std::vector<CommandCase>& cases) {
    harness::UdpPeer peer(box_);
    for (const CommandCase& c : cases) {
      std::string reply = "(no reply)";
      ASSERT_TRUE(exchange(peer, c.command, &reply)) << c.command;
      EXPECT_EQ(reply, c.reply) << c.command;
      if (c.response) {
        EXPECT_EQ(response(), *c.response) << c.command;
      }
    }
  }

  // Saves and returns the Address_Book and groups files.
  std::string saved_book() {
    EXPECT_EQ(ask("save-address-book ^|^"), "SUCCESS");
    return box_.read_file("/var/AddressBook/Address_Book");
  }
  std::string saved_groups() const { return box_.read_file("/var/AddressBook/groups"); }
};

}  // namespace msgcore_test
