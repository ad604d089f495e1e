#include "msgcore/addressbook/book_pool.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace book_pool {

namespace {

constexpr std::size_t kGrain = 8;
constexpr std::size_t kBlockBytes = 4096;
constexpr std::size_t kLargest = 512;  // larger objects come from the heap directly
constexpr std::size_t kClasses = kLargest / kGrain + 1;

struct free_object {
  free_object* next;
};

struct size_class {
  free_object* free_list = nullptr;
  char* bump = nullptr;  // the rest of the newest block
  char* bump_end = nullptr;
};

struct pool {
  size_class classes[kClasses];
  std::vector<void*> blocks;
  std::size_t live = 0;

  // Every object is back: the blocks go back to the heap.
  void drop_blocks() {
    for (void* b : blocks) std::free(b);
    std::vector<void*>().swap(blocks);
    for (size_class& c : classes) c = size_class{};
  }
};

// Never destroyed: entries of the process-wide address book are freed at exit,
// after every function-local object would be gone.
pool& the_pool() {
  static pool* p = new pool;
  return *p;
}

std::size_t rounded(std::size_t bytes) {
  if (bytes < sizeof(free_object)) bytes = sizeof(free_object);
  return (bytes + kGrain - 1) / kGrain * kGrain;
}

}  // namespace

void* allocate(std::size_t bytes) {
  bytes = rounded(bytes);
  if (bytes > kLargest) {
    void* p = std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  pool& p = the_pool();
  size_class& c = p.classes[bytes / kGrain];
  void* object;
  if (c.free_list != nullptr) {
    object = c.free_list;
    c.free_list = c.free_list->next;
  } else {
    if (c.bump == nullptr || static_cast<std::size_t>(c.bump_end - c.bump) < bytes) {
      if (p.blocks.size() == p.blocks.capacity())  // may throw before anything changes
        p.blocks.reserve(std::max<std::size_t>(64, 2 * p.blocks.capacity()));
      char* block = static_cast<char*>(std::malloc(kBlockBytes));
      if (block == nullptr) throw std::bad_alloc();
      p.blocks.push_back(block);
      c.bump = block;
      c.bump_end = block + kBlockBytes;
    }
    object = c.bump;
    c.bump += bytes;
  }
  ++p.live;
  return object;
}

void release(void* object, std::size_t bytes) {
  if (object == nullptr) return;
  bytes = rounded(bytes);
  if (bytes > kLargest) {
    std::free(object);
    return;
  }
  pool& p = the_pool();
  size_class& c = p.classes[bytes / kGrain];
  auto* f = static_cast<free_object*>(object);
  f->next = c.free_list;
  c.free_list = f;
  if (--p.live == 0) p.drop_blocks();
}

std::size_t bytes_reserved() { return the_pool().blocks.size() * kBlockBytes; }

}  // namespace book_pool
