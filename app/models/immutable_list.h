// A list that never changes once built.
//
// Copies share one body, so copying a state snapshot or a record copies a pointer, and a screen
// can tell a replaced list from an unchanged one by identity (`sameAs`). Every empty list of one
// element type shares a single empty body.
//
// A list changed in one place (`withAppended`, `withReplaced`) shares every element it did not
// change with the list it came from: elements are held one by one behind shared pointers, in
// chunks of a fixed size, so a new message in a channel of thousands is written into a free slot
// of the chunk it shares with the list before (a copy of at most one chunk's pointers when that
// slot is taken, and once per chunk a copy of the table of chunks), never a copy of the messages.
// An element reached through two such lists is the very same object (`&a[i] == &b[i]`). Writers
// that change many places take `toVector()`, change that copy and build a new list from it.
#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quatrima {

template <class T>
class ImmutableList {
  // Elements sit in chunks of this many: the full chunks in a table shared by every list that
  // grew from the same one, the rest (fewer than a chunk) in a tail chunk. Adding at the end
  // writes into the tail's next free slot, and the table is copied once per chunk.
  static constexpr std::size_t kChunkSize = 32;
  using Element = std::shared_ptr<const T>;
  // A list reads only the slots below its own size, so the lists grown from one list share its
  // tail chunk: the first to add an element claims the next slot (`taken`) and writes it in
  // place; any other copies the slots below it into a chunk of its own. A full chunk never
  // changes. An element added to a list that was dropped meanwhile lives as long as its chunk.
  struct Chunk {
    explicit Chunk(std::size_t capacity) : slots(capacity) {}
    std::vector<Element> slots;  // as many as it may hold, the empty ones null
    std::atomic<std::size_t> taken{0};
  };
  using ChunkTable = std::vector<std::shared_ptr<Chunk>>;
  struct Body {
    std::shared_ptr<const ChunkTable> full;  // null while there is no full chunk
    std::shared_ptr<Chunk> tail;             // null while the size is a whole number of chunks
    std::size_t size = 0;

    std::size_t fullCount() const { return size - size % kChunkSize; }
    const T& at(std::size_t index) const {
      const Chunk& chunk = index >= fullCount() ? *tail : *(*full)[index / kChunkSize];
      return *chunk.slots[index % kChunkSize];
    }
  };

 public:
  using value_type = T;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;

    reference operator*() const { return body_->at(index_); }
    pointer operator->() const { return &body_->at(index_); }
    reference operator[](difference_type offset) const { return *(*this + offset); }

    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    const_iterator& operator--() {
      --index_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator before = *this;
      --index_;
      return before;
    }
    const_iterator& operator+=(difference_type offset) {
      index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + offset);
      return *this;
    }
    const_iterator& operator-=(difference_type offset) { return *this += -offset; }
    friend const_iterator operator+(const_iterator at, difference_type offset) { return at += offset; }
    friend const_iterator operator+(difference_type offset, const_iterator at) { return at += offset; }
    friend const_iterator operator-(const_iterator at, difference_type offset) { return at -= offset; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

   private:
    friend class ImmutableList;
    const_iterator(const Body* body, std::size_t index) : body_(body), index_(index) {}
    const Body* body_ = nullptr;
    std::size_t index_ = 0;
  };

  ImmutableList() : body_(sharedEmpty()) {}
  // Implicit, so that a freshly built vector can be handed to copyWith as it is.
  ImmutableList(std::vector<T> items)  // NOLINT(google-explicit-constructor)
      : body_(items.empty() ? sharedEmpty() : bodyOf(std::move(items))) {}
  ImmutableList(std::initializer_list<T> items) : ImmutableList(std::vector<T>(items)) {}

  std::size_t size() const { return body_->size; }
  bool empty() const { return body_->size == 0; }
  const T& operator[](std::size_t index) const { return body_->at(index); }
  const T& front() const { return body_->at(0); }
  const T& back() const { return body_->at(body_->size - 1); }
  const_iterator begin() const { return const_iterator(body_.get(), 0); }
  const_iterator end() const { return const_iterator(body_.get(), body_->size); }

  std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

  // The element at `index` as the list holds it, to build another list that holds the very same
  // object (`ofShared`).
  const std::shared_ptr<const T>& sharedAt(std::size_t index) const {
    const std::size_t inFull = body_->fullCount();
    const Chunk& chunk = index >= inFull ? *body_->tail : *(*body_->full)[index / kChunkSize];
    return chunk.slots[index % kChunkSize];
  }

  // A list of `elements`, which may be held by other lists too. Wherever a chunk of it would
  // hold the very same objects as `like` does at the same places, `like`'s chunk is taken whole,
  // and when every one would, the list is `like` itself (`sameAs`): a list rebuilt with one
  // element replaced shares all its other chunks with the one before, so comparing the two
  // (`forEachReplaced`) passes over them.
  static ImmutableList ofShared(std::vector<std::shared_ptr<const T>> elements, const ImmutableList& like = {}) {
    if (elements.empty()) return ImmutableList();
    const Body& model = *like.body_;
    const std::size_t size = elements.size();
    const auto sameAsModel = [&](std::size_t first, std::size_t count, const Chunk* chunk) {
      if (chunk == nullptr) return false;
      for (std::size_t index = 0; index < count; ++index) {
        if (chunk->slots[index] != elements[first + index]) return false;
      }
      return true;
    };
    const auto chunkFrom = [&elements](std::size_t first, std::size_t count) {
      auto chunk = std::make_shared<Chunk>(count);
      std::move(elements.begin() + static_cast<std::ptrdiff_t>(first),
                elements.begin() + static_cast<std::ptrdiff_t>(first + count), chunk->slots.begin());
      chunk->taken.store(count, std::memory_order_relaxed);
      return chunk;
    };
    auto body = std::make_shared<Body>();
    body->size = size;
    bool allShared = size == model.size;
    const std::size_t fullChunks = size / kChunkSize;
    if (fullChunks > 0) {
      auto table = std::make_shared<ChunkTable>();
      table->reserve(fullChunks);
      for (std::size_t chunk = 0; chunk < fullChunks; ++chunk) {
        const std::size_t first = chunk * kChunkSize;
        const bool modelHasIt = first + kChunkSize <= model.fullCount();
        if (modelHasIt && sameAsModel(first, kChunkSize, (*model.full)[chunk].get())) {
          table->push_back((*model.full)[chunk]);
        } else {
          allShared = false;
          table->push_back(chunkFrom(first, kChunkSize));
        }
      }
      body->full = std::move(table);
    }
    if (const std::size_t rest = size % kChunkSize; rest > 0) {
      // A tail is taken only from a list of the same size, whose own slots end where this one's do.
      if (size == model.size && sameAsModel(fullChunks * kChunkSize, rest, model.tail.get())) {
        body->tail = model.tail;
      } else {
        allShared = false;
        body->tail = chunkFrom(fullChunks * kChunkSize, rest);
      }
    }
    if (allShared) return like;
    return ImmutableList(std::move(body));
  }

  // This list with `item` added at the end.
  ImmutableList withAppended(T item) const {
    auto body = std::make_shared<Body>();
    body->size = body_->size + 1;
    body->full = body_->full;
    const std::size_t inTail = body_->size % kChunkSize;
    std::size_t unclaimed = inTail;
    const auto& tail = body_->tail;
    if (tail && inTail < tail->slots.size() && tail->taken.compare_exchange_strong(unclaimed, inTail + 1)) {
      body->tail = tail;
    } else {
      body->tail = chunkOf(tail.get(), inTail, kChunkSize);
      body->tail->taken.store(inTail + 1, std::memory_order_relaxed);
    }
    body->tail->slots[inTail] = std::make_shared<const T>(std::move(item));
    if (inTail + 1 == kChunkSize) {
      // The tail is full: it joins the table, in a new table that shares the chunks.
      auto table = std::make_shared<ChunkTable>();
      if (body->full) {
        table->reserve(body->full->size() + 1);
        *table = *body->full;
      }
      table->push_back(std::move(body->tail));
      body->full = std::move(table);
    }
    return ImmutableList(std::move(body));
  }

  // This list with the element at `index` replaced by `item`; std::out_of_range past the end.
  ImmutableList withReplaced(std::size_t index, T item) const {
    if (index >= body_->size) throw std::out_of_range("ImmutableList::withReplaced");
    auto body = std::make_shared<Body>(*body_);
    auto element = std::make_shared<const T>(std::move(item));
    const std::size_t inFull = body_->fullCount();
    if (index >= inFull) {
      const std::size_t inTail = body_->size - inFull;
      body->tail = chunkOf(body_->tail.get(), inTail, inTail);
      body->tail->slots[index - inFull] = std::move(element);
    } else {
      auto table = std::make_shared<ChunkTable>(*body_->full);
      auto& chunk = (*table)[index / kChunkSize];
      chunk = chunkOf(chunk.get(), kChunkSize, kChunkSize);
      chunk->slots[index % kChunkSize] = std::move(element);
      body->full = std::move(table);
    }
    return ImmutableList(std::move(body));
  }

  // Calls `replaced(index)` for each index below both sizes whose element is not the very same
  // object in `before`. Chunks both lists share are passed over whole, so comparing a long list
  // with the one it grew from costs a step per chunk, not per element.
  template <class Replaced>
  void forEachReplaced(const ImmutableList& before, Replaced&& replaced) const {
    const std::size_t common = std::min(size(), before.size());
    for (std::size_t first = 0; first < common; first += kChunkSize) {
      const Chunk* mine = chunkHolding(*body_, first);
      const Chunk* theirs = chunkHolding(*before.body_, first);
      if (mine == theirs) continue;
      for (std::size_t index = first; index < std::min(common, first + kChunkSize); ++index) {
        if (mine->slots[index % kChunkSize] != theirs->slots[index % kChunkSize]) replaced(index);
      }
    }
  }

  // Whether both are the very same list (not merely equal elements).
  bool sameAs(const ImmutableList& other) const { return body_ == other.body_; }

  friend bool operator==(const ImmutableList& a, const ImmutableList& b)
    requires std::equality_comparable<T>
  {
    if (a.body_ == b.body_) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
      const T& left = a[index];
      const T& right = b[index];
      if (&left != &right && !(left == right)) return false;
    }
    return true;
  }

 private:
  explicit ImmutableList(std::shared_ptr<const Body> body) : body_(std::move(body)) {}

  static std::shared_ptr<const Body> bodyOf(std::vector<T> items) {
    auto body = std::make_shared<Body>();
    body->size = items.size();
    const std::size_t fullChunks = items.size() / kChunkSize;
    const auto chunkFrom = [&items](std::size_t first, std::size_t count) {
      auto chunk = std::make_shared<Chunk>(count);
      for (std::size_t index = 0; index < count; ++index) {
        chunk->slots[index] = std::make_shared<const T>(std::move(items[first + index]));
      }
      chunk->taken.store(count, std::memory_order_relaxed);
      return chunk;
    };
    if (fullChunks > 0) {
      auto table = std::make_shared<ChunkTable>();
      table->reserve(fullChunks);
      for (std::size_t chunk = 0; chunk < fullChunks; ++chunk) table->push_back(chunkFrom(chunk * kChunkSize, kChunkSize));
      body->full = std::move(table);
    }
    if (const std::size_t rest = items.size() % kChunkSize; rest > 0) body->tail = chunkFrom(fullChunks * kChunkSize, rest);
    return body;
  }

  static const Chunk* chunkHolding(const Body& body, std::size_t index) {
    return index >= body.fullCount() ? body.tail.get() : (*body.full)[index / kChunkSize].get();
  }

  // A chunk of `capacity` slots holding the first `count` elements of `from` (none when null).
  static std::shared_ptr<Chunk> chunkOf(const Chunk* from, std::size_t count, std::size_t capacity) {
    auto chunk = std::make_shared<Chunk>(capacity);
    if (from != nullptr) std::copy_n(from->slots.begin(), count, chunk->slots.begin());
    chunk->taken.store(count, std::memory_order_relaxed);
    return chunk;
  }

  static const std::shared_ptr<const Body>& sharedEmpty() {
    static const std::shared_ptr<const Body> empty = std::make_shared<const Body>();
    return empty;
  }

  std::shared_ptr<const Body> body_;
};

}  // namespace quatrima
