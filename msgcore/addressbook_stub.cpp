// Placeholder until the address book is built.
#include "msgcore/addressbook.h"

void addrbook_load() {}
const char* addrbook_save() { return "ERROR"; }
