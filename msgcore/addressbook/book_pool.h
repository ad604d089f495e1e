// Storage for the address book's many small objects (entries and tree nodes):
// 20,000 contacts make some 40,000 of them, and a heap block of its own costs
// each one a header and a rounding to 16 bytes. Here objects of one size
// (rounded to 8 bytes) share 4 KB blocks without a header, a freed object goes
// on its size's list for reuse, and once the last object is freed every block
// goes back to the heap.
#pragma once

#include <cstddef>

namespace book_pool {

// Room for an object of this many bytes, aligned for a pointer; throws
// std::bad_alloc when the heap has none.
void* allocate(std::size_t bytes);
// Gives back an object allocated with the same size.
void release(void* object, std::size_t bytes);
// Bytes taken from the heap for blocks (for the benchmarks).
std::size_t bytes_reserved();

}  // namespace book_pool
