#include "msgcore/addressbook/book_pool.h"

#include <sys/mman.h>

#include <new>

namespace book_pool {

char* detail::range_base = nullptr;

namespace {

using detail::kGrain;
constexpr std::size_t kBlockBytes = 4096;
constexpr std::size_t kClasses = kLargest / kGrain + 1;
// Far more than 20,000 of the largest entries and their nodes need; only the
// part in use is made accessible (and counts against the system's memory).
constexpr std::size_t kRangeBytes = std::size_t{64} << 20;
constexpr std::size_t kOpenStep = std::size_t{64} << 10;
static_assert(kRangeBytes / kGrain < 0xffffffffu, "handles fit 32 bits");

struct free_object {
  free_object* next;
};

struct size_class {
  free_object* free_list = nullptr;
  char* bump = nullptr;  // the rest of this size's newest block
  char* bump_end = nullptr;
};

struct pool {
  size_class classes[kClasses];
  char* base = nullptr;  // the reserved range
  char* top = nullptr;   // blocks handed out below this
  char* open = nullptr;  // accessible below this
  std::size_t live = 0;

  char* new_block() {
    if (base == nullptr) reserve_range();
    if (top + kBlockBytes > open) {
      if (open + kOpenStep > base + kRangeBytes) throw std::bad_alloc();
      if (::mprotect(open, kOpenStep, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
      open += kOpenStep;
    }
    char* block = top;
    top += kBlockBytes;
    return block;
  }

  void reserve_range() {
    void* range = ::mmap(nullptr, kRangeBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) throw std::bad_alloc();
    base = top = open = detail::range_base = static_cast<char*>(range);
  }

  // Every object is back: the blocks' pages go back to the system.
  void drop_blocks() {
    if (top != base) ::madvise(base, static_cast<std::size_t>(top - base), MADV_DONTNEED);
    top = base;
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
  if (bytes > kLargest) throw std::bad_alloc();
  pool& p = the_pool();
  size_class& c = p.classes[bytes / kGrain];
  void* object;
  if (c.free_list != nullptr) {
    object = c.free_list;
    c.free_list = c.free_list->next;
  } else {
    if (c.bump == nullptr || static_cast<std::size_t>(c.bump_end - c.bump) < bytes) {
      c.bump = p.new_block();
      c.bump_end = c.bump + kBlockBytes;
    }
    object = c.bump;
    c.bump += bytes;
  }
  ++p.live;
  return object;
}

void release(void* object, std::size_t bytes) {
  if (object == nullptr) return;
  pool& p = the_pool();
  size_class& c = p.classes[rounded(bytes) / kGrain];
  auto* f = static_cast<free_object*>(object);
  f->next = c.free_list;
  c.free_list = f;
  if (--p.live == 0) p.drop_blocks();
}

std::size_t bytes_reserved() {
  const pool& p = the_pool();
  return static_cast<std::size_t>(p.top - p.base);
}

}  // namespace book_pool
