#pragma once

// A vector whose owner hands its storage to readers on other threads without
// copying it. The owner changes the elements only through edit(), which first
// copies the storage while anyone else still holds it, so a holder keeps
// seeing the elements it was given. Belongs to one thread, like its owner;
// a shared storage is only read. One moved from holds no storage and may only
// be assigned to or destroyed.

#include <memory>
#include <span>
#include <vector>

#include "core/base/SoleOwner.h"

namespace jexo::core {

template <typename T>
class SharedVector {
  public:
    using Storage = std::shared_ptr<const std::vector<T>>;

    const std::vector<T>& operator*() const { return *items_; }
    const std::vector<T>* operator->() const { return items_.get(); }
    std::span<const T> view() const { return *items_; }

    // The storage itself; it never changes while the handle holds it.
    Storage share() const { return items_; }

    // The elements to change in place: the storage itself when nobody else
    // holds it, else a new copy that replaces it.
    std::vector<T>& edit() {
        if (!ownsAlone(items_)) items_ = std::make_shared<std::vector<T>>(*items_);
        return *items_;
    }

    // Replaces the elements without copying the old ones.
    void assign(std::vector<T> items) {
        items_ = std::make_shared<std::vector<T>>(std::move(items));
    }

    bool operator==(const SharedVector& other) const { return *items_ == *other.items_; }

  private:
    std::shared_ptr<std::vector<T>> items_ = std::make_shared<std::vector<T>>();
};

}  // namespace jexo::core
