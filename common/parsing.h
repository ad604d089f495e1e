// Small text helpers working in place on terminated strings.
#pragma once

char* lame_imitation_tr(char* text, char old_c, char new_c);
char* split_at(char* text, const char* separator);
char* trim_trailing_space(char* text);
char* double_single_quotes(const char* text);  // caller frees with free()
long file_size(const char* path);
unsigned int hex_to_int(const char* text);
