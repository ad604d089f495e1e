// The text of a tree node's fragment: up to 15 characters inside the node
// (nearly every fragment is that short), a longer one in a heap block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class node_fragment {
 public:
  node_fragment() = default;
  ~node_fragment() { release(); }
  node_fragment(const node_fragment&) = delete;
  node_fragment& operator=(const node_fragment&) = delete;

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return outside() ? heap() : bytes_; }
  char operator[](std::size_t i) const { return data()[i]; }
  operator std::string_view() const { return {data(), len_}; }
  std::string str() const { return std::string(data(), len_); }

  // Throws std::bad_alloc, and then the old text stays.
  void assign(std::string_view text);
  // Keeps the first n characters (n <= size()); cannot fail.
  void shorten(std::size_t n);

 private:
  static constexpr std::size_t kInside = 15;
  bool outside() const { return len_ > kInside; }
  const char* heap() const;
  void release();

  char bytes_[kInside] = {};  // the text, or the pointer to it
  std::uint8_t len_ = 0;
};

inline std::string operator+(std::string a, const node_fragment& b) { return a.append(b.data(), b.size()); }
