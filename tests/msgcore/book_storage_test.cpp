// The address book's storage: the pool's objects never overlap and keep
// their handles, an entry's description can be edited whatever its length,
// a node's fragment crosses between inside and heap storage intact.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "msgcore/addressbook/address_entry.h"
#include "msgcore/addressbook/book_pool.h"
#include "msgcore/addressbook/node_fragment.h"

namespace {

struct Object {
  unsigned char* at;
  std::size_t bytes;
  unsigned char fill;
};

bool intact(const Object& o) {
  for (std::size_t i = 0; i < o.bytes; ++i)
    if (o.at[i] != o.fill) return false;
  return true;
}

// Objects of every size come and go; each keeps its bytes and its handle.
// Then all go, and the pool serves again from its emptied blocks.
TEST(BookPool, ObjectsKeepTheirBytesAndHandles) {
  std::mt19937 rng(3);
  for (int round = 0; round < 2; ++round) {
    std::vector<Object> live;
    for (int step = 0; step < 20000; ++step) {
      if (live.empty() || rng() % 3 != 0) {
        const std::size_t bytes = 1 + rng() % book_pool::kLargest;
        auto* at = static_cast<unsigned char*>(book_pool::allocate(bytes));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignof(void*), 0u);
        const auto fill = static_cast<unsigned char>(step);
        std::memset(at, fill, bytes);
        live.push_back({at, bytes, fill});
      } else {
        const std::size_t i = rng() % live.size();
        ASSERT_TRUE(intact(live[i])) << "step " << step;
        book_pool::release(live[i].at, live[i].bytes);
        live[i] = live.back();
        live.pop_back();
      }
    }
    for (const Object& o : live) {
      ASSERT_TRUE(intact(o));
      ASSERT_EQ(book_pool::object_at(book_pool::handle_of(o.at)), o.at);
      ASSERT_NE(book_pool::handle_of(o.at), 0u);
    }
    for (const Object& o : live) book_pool::release(o.at, o.bytes);
    EXPECT_EQ(book_pool::bytes_reserved(), 0u);
  }
  EXPECT_THROW(book_pool::allocate(book_pool::kLargest + 1), std::bad_alloc);
}

// Descriptions edited in turn: each edit shows the new text, and key and
// other field stay. The entry starts with room for its first description
// only, so longer ones move to a block of their own and shorter ones back.
TEST(AddressEntry, DescriptionEdits) {
  const std::string longest(255, 'd');
  struct Edit {
    const char* what;
    std::string description;
  };
  const Edit edits[] = {
      {"shorter", "ab"},
      {"empty", ""},
      {"fits the first room", "0123456789"},
      {"longer than the room", "a description longer than the first one"},
      {"longer still", longest},
      {"back into the room", "short"},
      {"longer again", std::string(40, 'x')},
  };
  entry_ptr e = address_entry::make("Ann Lee", "+4917012345", "0123456789");
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    e->set_description(edit.description);
    EXPECT_EQ(e->description(), edit.description);
    EXPECT_EQ(e->key(), "Ann Lee");
    EXPECT_EQ(e->other(), "+4917012345");
  }
  // The new text may be the old one or a piece of it.
  for (const char* start : {"inside the room", "a text that lies in a block of its own"}) {
    entry_ptr f = address_entry::make("k", "o", "inside the room");
    f->set_description(start);
    const std::string whole(f->description());
    f->set_description(f->description());
    EXPECT_EQ(f->description(), whole);
    f->set_description(f->description().substr(2, 6));
    EXPECT_EQ(f->description(), whole.substr(2, 6));
  }
  EXPECT_THROW(address_entry::make(std::string(256, 'k'), "", ""), std::bad_alloc);
  EXPECT_THROW(e->set_description(std::string(256, 'd')), std::bad_alloc);
  EXPECT_EQ(e->description(), std::string(40, 'x'));
}

TEST(NodeFragment, InsideAndOnTheHeap) {
  const std::string long_text = "a fragment longer than fifteen";
  node_fragment f;
  EXPECT_TRUE(f.empty());
  f.assign("short");
  EXPECT_EQ(std::string_view(f), "short");
  f.assign(long_text);
  EXPECT_EQ(std::string_view(f), long_text);
  f.shorten(20);  // still on the heap
  EXPECT_EQ(std::string_view(f), long_text.substr(0, 20));
  f.shorten(4);  // back inside
  EXPECT_EQ(std::string_view(f), "a fr");
  f.assign(long_text);
  f.assign(std::string_view(f).substr(2, 10));  // a piece of itself
  EXPECT_EQ(std::string_view(f), long_text.substr(2, 10));
  EXPECT_EQ(std::string("ab") + f, "ab" + long_text.substr(2, 10));
}

}  // namespace
