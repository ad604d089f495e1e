// Placeholder until the server's start-up and event loop are built.
#include <sqlite3.h>
int msgcore_main(int, char**) { return sqlite3_libversion_number() > 0 ? 0 : 1; }
