// CSV import and export of the address book.
#pragma once

// Imports the CSV file at a logical path; 0 when imported, else non-zero.
int parse_csv(const char* path);
// Exports the address book to a logical path; 0 when written, else non-zero.
int export_csv(const char* path);
