// The address book: contacts in a prefix tree keyed by name or number, groups,
// and their files under /var/AddressBook.
#pragma once

// Start-up load (and the reload of a re-sort).
void addrbook_load();
// The "save-address-book" command: "SUCCESS" or "ERROR".
const char* addrbook_save();
