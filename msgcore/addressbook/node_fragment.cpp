/*
 * Stores a fragment either inside bytes_ or in a malloc block, with len_ alone deciding which:
 * above 15, bytes_ holds the block's pointer.
 */
#include "msgcore/addressbook/node_fragment.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

const char* node_fragment::heap() const {
  const char* p;
  std::memcpy(&p, bytes_, sizeof p);
  return p;
}

void node_fragment::release() {
  if (outside()) std::free(const_cast<char*>(heap()));
  len_ = 0;
}

void node_fragment::assign(std::string_view text) {
  if (text.size() > 255) throw std::bad_alloc();  // a key is far shorter
  if (text.size() <= kInside) {
    char copy[kInside];
    text.copy(copy, text.size());  // the text may be this one's
    release();
    std::char_traits<char>::copy(bytes_, copy, text.size());
  } else {
    char* p = static_cast<char*>(std::malloc(text.size()));
    if (p == nullptr) throw std::bad_alloc();
    std::memcpy(p, text.data(), text.size());
    // Released only after the copy, since text may point into the old block and a failed malloc
    // must leave the old text whole.
    release();
    std::memcpy(bytes_, &p, sizeof p);
  }
  len_ = static_cast<std::uint8_t>(text.size());
}

void node_fragment::shorten(std::size_t n) {
  if (n >= len_) return;
  // Going from 20 to 10 characters moves the text inside; from 20 to 17 the block stays and only
  // len_ drops.
  if (outside() && n <= kInside) {
    char* p = const_cast<char*>(heap());
    std::memcpy(bytes_, p, n);
    std::free(p);
  }
  len_ = static_cast<std::uint8_t>(n);
}
