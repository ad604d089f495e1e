// Placeholder until the start-up and main loop are built.
int mdmlink_main(int, char**) { return 0; }
