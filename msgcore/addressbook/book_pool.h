// Storage for the address book's many small objects (entries and tree nodes):
// 20,000 contacts make some 40,000 of them, and a heap block of its own costs
// each one a header and a rounding to 16 bytes. Here objects of one size
// (rounded to 8 bytes) share 4 KB blocks without a header, a freed object goes
// on its size's list for reuse, and once the last object is freed the blocks'
// pages go back to the system.
//
// The blocks lie in one reserved range of addresses, so that an object is
// also named by a 32-bit handle: the indexes beside the tree hold handles,
// half the size of pointers on a 64-bit machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace book_pool {

// The largest object the pool serves.
constexpr std::size_t kLargest = 1024;

// Room for an object of at most kLargest bytes, aligned for a pointer;
// throws std::bad_alloc when there is none (or the object is larger).
void* allocate(std::size_t bytes);
// Gives back an object allocated with the same size.
void release(void* object, std::size_t bytes);

namespace detail {
extern char* range_base;  // set before the first object is handed out
constexpr std::size_t kGrain = 8;
}  // namespace detail

// The handle of an object of the pool (never 0), and the object of a handle.
inline std::uint32_t handle_of(const void* object) {
  return static_cast<std::uint32_t>((static_cast<const char*>(object) - detail::range_base) / detail::kGrain + 1);
}
inline void* object_at(std::uint32_t handle) {
  return detail::range_base + std::size_t{handle - 1} * detail::kGrain;
}

// Bytes of blocks handed out (for the benchmarks).
std::size_t bytes_reserved();

}  // namespace book_pool
