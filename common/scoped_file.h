// A FILE* that is closed when it goes out of scope.
#pragma once

#include <cstdio>

struct ScopedFile {
  FILE* f;
  explicit ScopedFile(FILE* file) : f(file) {}
  ~ScopedFile() {
    if (f != nullptr) std::fclose(f);
  }
  FILE* get() const { return f; }
  explicit operator bool() const { return f != nullptr; }
  // Closes now; false when buffered data could not be written.
  bool close() {
    FILE* file = f;
    f = nullptr;
    return file != nullptr && std::fclose(file) == 0;
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
};
