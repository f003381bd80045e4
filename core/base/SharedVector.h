#pragma once

// A sequence whose owner hands its elements to readers on other threads
// without copying them, and changes them without copying more than a few
// hundred. The elements live in chunks shared between every copy of the
// handle; copying the handle copies only the list of chunks. A change copies
// just the chunks it touches while another copy still holds them, so every
// copy keeps seeing the elements it was given. A handle belongs to one thread;
// a chunk another handle holds is only read.
//
// Chunks hold between kMinChunk and kMaxChunk elements, except a lone chunk,
// which may hold fewer: a change rebuilds only the chunks around the changed
// range, splitting what grew past kMaxChunk and joining what shrank under
// kMinChunk with a neighbour, so an edit in the middle never shifts the
// chunks after it.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/base/SoleOwner.h"

namespace jexo::core {

template <typename T>
class SharedVector {
  public:
    static constexpr std::size_t kMaxChunk = 256;
    static constexpr std::size_t kMinChunk = kMaxChunk / 4;

    class const_iterator {
      public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;

        reference operator*() const { return (*owner_->chunks_[chunk_])[offset_]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }

        const_iterator& operator++() {
            ++position_;
            ++offset_;
            if (offset_ == owner_->chunks_[chunk_]->size() && chunk_ + 1 < owner_->chunks_.size()) {
                ++chunk_;
                offset_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator--() {
            --position_;
            if (offset_ == 0) {
                --chunk_;
                offset_ = owner_->chunks_[chunk_]->size();
            }
            --offset_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --*this;
            return before;
        }
        const_iterator& operator+=(difference_type n) {
            *this =
                owner_->at(static_cast<std::size_t>(static_cast<difference_type>(position_) + n));
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.position_) -
                   static_cast<difference_type>(b.position_);
        }
        bool operator==(const const_iterator& other) const { return position_ == other.position_; }
        auto operator<=>(const const_iterator& other) const {
            return position_ <=> other.position_;
        }

      private:
        friend class SharedVector;
        const_iterator(const SharedVector* owner, std::size_t position, std::size_t chunk,
                       std::size_t offset)
            : owner_(owner), position_(position), chunk_(chunk), offset_(offset) {}

        const SharedVector* owner_ = nullptr;
        std::size_t position_ = 0;
        std::size_t chunk_ = 0;
        std::size_t offset_ = 0;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using value_type = T;
    using size_type = std::size_t;

    SharedVector() = default;
    explicit SharedVector(std::vector<T> items) { assign(std::move(items)); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t position) const { return *at(position); }
    const T& front() const { return chunks_.front()->front(); }
    const T& back() const { return chunks_.back()->back(); }
    const_iterator begin() const { return at(0); }
    const_iterator end() const { return at(size_); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // The element at `position` to change in place; its chunk is copied first
    // while another handle holds it.
    T& edit(std::size_t position) {
        const const_iterator found = at(position);
        return (*ownChunk(found.chunk_))[found.offset_];
    }

    // Changes every element `matches` picks with `change`, copying only the
    // chunks that hold one.
    template <typename Matches, typename Change>
    void editWhere(Matches matches, Change change) {
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            if (std::none_of(chunks_[c]->begin(), chunks_[c]->end(), matches)) continue;
            for (T& item : *ownChunk(c)) {
                if (matches(std::as_const(item))) change(item);
            }
        }
    }

    // Replaces the elements in [first, last) with `items`. While another
    // handle holds the chunks around the range, a copy that throws leaves
    // this handle as it was.
    void replace(std::size_t first, std::size_t last, std::vector<T> items) {
        if (chunks_.empty()) {
            assign(std::move(items));
            return;
        }
        std::size_t from = chunkOf(first);
        std::size_t to = last > first ? chunkOf(last - 1) : from;
        const std::size_t kept =
            (starts_[to] + chunks_[to]->size() - starts_[from]) - (last - first);
        const std::size_t total = kept + items.size();
        if (from == to && total <= kMaxChunk && (total >= kMinChunk || chunks_.size() == 1) &&
            total > 0 && ownsAlone(chunks_[from])) {
            std::vector<T>& chunk = *chunks_[from];
            const auto at = chunk.begin() + static_cast<std::ptrdiff_t>(first - starts_[from]);
            const auto after = chunk.erase(at, at + static_cast<std::ptrdiff_t>(last - first));
            chunk.insert(after, std::make_move_iterator(items.begin()),
                         std::make_move_iterator(items.end()));
            settle(from);
            return;
        }
        std::size_t joined = total;
        if (joined < kMinChunk && to + 1 < chunks_.size()) {
            joined += chunks_[++to]->size();
        } else if (joined < kMinChunk && from > 0) {
            joined += chunks_[--from]->size();
        }

        std::vector<T> merged;
        merged.reserve(joined);
        const std::size_t start = starts_[from];
        appendRange(merged, from, to, start, first);
        merged.insert(merged.end(), std::make_move_iterator(items.begin()),
                      std::make_move_iterator(items.end()));
        appendRange(merged, from, to, last, starts_[to] + chunks_[to]->size());

        std::vector<std::shared_ptr<std::vector<T>>> rebuilt = cut(std::move(merged));
        std::vector<std::shared_ptr<std::vector<T>>> chunks;
        chunks.reserve(chunks_.size() - (to - from + 1) + rebuilt.size());
        chunks.insert(chunks.end(), chunks_.begin(),
                      chunks_.begin() + static_cast<std::ptrdiff_t>(from));
        chunks.insert(chunks.end(), std::make_move_iterator(rebuilt.begin()),
                      std::make_move_iterator(rebuilt.end()));
        chunks.insert(chunks.end(), chunks_.begin() + static_cast<std::ptrdiff_t>(to + 1),
                      chunks_.end());
        // The starts before `from` stay as they were.
        std::vector<std::size_t> starts(chunks.size());
        std::copy_n(starts_.begin(), from, starts.begin());
        chunks_.swap(chunks);
        starts_.swap(starts);
        settle(from);
    }

    void push_back(T item) { replace(size_, size_, single(std::move(item))); }
    void insert(std::size_t position, T item) {
        replace(position, position, single(std::move(item)));
    }
    void erase(std::size_t position) { replace(position, position + 1, {}); }
    void erase(std::size_t first, std::size_t last) { replace(first, last, {}); }

    // Removes every element `matches` picks, copying only the chunks that
    // hold one; a chunk left small joins the one before it. Returns how many
    // went.
    template <typename Matches>
    std::size_t eraseIf(Matches matches) {
        std::vector<Chunk> chunks;
        chunks.reserve(chunks_.size());
        for (const Chunk& chunk : chunks_) {
            if (std::none_of(chunk->begin(), chunk->end(), matches)) {
                chunks.push_back(chunk);
                continue;
            }
            std::vector<T> kept;
            std::copy_if(chunk->begin(), chunk->end(), std::back_inserter(kept),
                         [&matches](const T& item) { return !matches(item); });
            if (kept.empty()) continue;
            if (kept.size() < kMinChunk && !chunks.empty() &&
                chunks.back()->size() + kept.size() <= kMaxChunk) {
                std::vector<T> joined = *chunks.back();
                joined.insert(joined.end(), std::make_move_iterator(kept.begin()),
                              std::make_move_iterator(kept.end()));
                chunks.back() = std::make_shared<std::vector<T>>(std::move(joined));
            } else {
                chunks.push_back(std::make_shared<std::vector<T>>(std::move(kept)));
            }
        }
        const std::size_t before = size_;
        chunks_.swap(chunks);
        starts_.assign(chunks_.size(), 0);
        settle(0);
        return before - size_;
    }

    // Replaces the elements without copying the old ones.
    void assign(std::vector<T> items) {
        chunks_ = cut(std::move(items));
        starts_.assign(chunks_.size(), 0);
        settle(0);
    }

    // Calls `visit(identity, elements)` for each chunk in order. While a
    // handle holds a chunk nothing changes it, so a chunk of another handle
    // with the same identity holds the same elements.
    template <typename Visit>
    void forEachChunk(Visit visit) const {
        for (const Chunk& chunk : chunks_) {
            visit(static_cast<const void*>(chunk.get()), std::span<const T>(*chunk));
        }
    }

    bool operator==(const SharedVector& other) const {
        return size_ == other.size_ && std::equal(begin(), end(), other.begin());
    }

    // The elements chunk by chunk, in order: chunk(0) to chunk(chunkCount() - 1).
    std::size_t chunkCount() const { return chunks_.size(); }
    std::span<const T> chunk(std::size_t c) const { return *chunks_[c]; }

    // What changed from `before` to this handle, at the cost of the changed
    // chunks: calls came(span) with each chunk of this handle that `before`
    // does not hold, then gone(span) with each chunk of `before` that this
    // handle does not hold, each in order. A chunk two handles hold never
    // changes, so every other element is the same in both. An element that
    // stayed in a changed chunk is passed to both, came first, so that a
    // tally of the elements never drops to zero on the way.
    template <typename Came, typename Gone>
    void forEachChunkChangedSince(const SharedVector& before, Came came, Gone gone) const {
        if (chunks_ == before.chunks_) return;
        const std::vector<const std::vector<T>*> mine = sortedChunks();
        const std::vector<const std::vector<T>*> theirs = before.sortedChunks();
        for (const Chunk& chunk : chunks_) {
            if (!std::binary_search(theirs.begin(), theirs.end(), chunk.get(), std::less<>())) {
                came(std::span<const T>(*chunk));
            }
        }
        for (const Chunk& chunk : before.chunks_) {
            if (!std::binary_search(mine.begin(), mine.end(), chunk.get(), std::less<>())) {
                gone(std::span<const T>(*chunk));
            }
        }
    }

  private:
    using Chunk = std::shared_ptr<std::vector<T>>;

    static std::vector<T> single(T item) {
        std::vector<T> items;
        items.push_back(std::move(item));
        return items;
    }

    // Splits `items` into chunks of even size, none over kMaxChunk.
    static std::vector<Chunk> cut(std::vector<T> items) {
        std::vector<Chunk> chunks;
        if (items.empty()) return chunks;
        if (items.size() <= kMaxChunk) {
            chunks.push_back(std::make_shared<std::vector<T>>(std::move(items)));
            return chunks;
        }
        const std::size_t count = (items.size() + kMaxChunk - 1) / kMaxChunk;
        chunks.reserve(count);
        std::size_t done = 0;
        for (std::size_t c = 0; c < count; ++c) {
            const std::size_t next = items.size() * (c + 1) / count;
            chunks.push_back(std::make_shared<std::vector<T>>(
                std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(done)),
                std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(next))));
            done = next;
        }
        return chunks;
    }

    // Copies the elements at positions [first, last) of chunks from..to.
    void appendRange(std::vector<T>& out, std::size_t from, std::size_t to, std::size_t first,
                     std::size_t last) const {
        for (std::size_t c = from; c <= to && first < last; ++c) {
            const std::size_t end = starts_[c] + chunks_[c]->size();
            if (first >= end) continue;
            const auto begin = chunks_[c]->begin();
            out.insert(out.end(), begin + static_cast<std::ptrdiff_t>(first - starts_[c]),
                       begin + static_cast<std::ptrdiff_t>(std::min(last, end) - starts_[c]));
            first = std::min(last, end);
        }
    }

    // The addresses of the chunks, sorted, for telling two handles' chunks
    // apart.
    std::vector<const std::vector<T>*> sortedChunks() const {
        std::vector<const std::vector<T>*> sorted;
        sorted.reserve(chunks_.size());
        for (const Chunk& chunk : chunks_) sorted.push_back(chunk.get());
        std::sort(sorted.begin(), sorted.end(), std::less<>());
        return sorted;
    }

    std::vector<T>* ownChunk(std::size_t c) {
        if (!ownsAlone(chunks_[c])) chunks_[c] = std::make_shared<std::vector<T>>(*chunks_[c]);
        return chunks_[c].get();
    }

    // Recounts where each chunk from `from` on starts.
    void settle(std::size_t from) {
        std::size_t start = from == 0 ? 0 : starts_[from - 1] + chunks_[from - 1]->size();
        for (std::size_t c = from; c < chunks_.size(); ++c) {
            starts_[c] = start;
            start += chunks_[c]->size();
        }
        size_ = start;
    }

    // The chunk holding `position`; the last chunk for the end.
    std::size_t chunkOf(std::size_t position) const {
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), position);
        return static_cast<std::size_t>(after - starts_.begin()) - 1;
    }

    const_iterator at(std::size_t position) const {
        if (chunks_.empty()) return const_iterator(this, 0, 0, 0);
        const std::size_t c = chunkOf(position);
        return const_iterator(this, position, c, position - starts_[c]);
    }

    std::vector<Chunk> chunks_;
    std::vector<std::size_t> starts_;
    std::size_t size_ = 0;
};

}  // namespace jexo::core
