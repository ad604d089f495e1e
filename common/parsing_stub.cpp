// Placeholder until the module is built; replaced by its real implementation.
#include "common/parsing.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

char* lame_imitation_tr(char* text, char old_c, char new_c) { return nullptr; }
char* split_at(char* text, const char* separator) { return nullptr; }
char* trim_trailing_space(char* text) { return nullptr; }
char* double_single_quotes(const char* text) { return nullptr; }
long file_size(const char* path) { return 0; }
unsigned int hex_to_int(const char* text) { return 0; }
