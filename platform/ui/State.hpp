#pragma once

#include <memory>
#include <utility>

namespace platform::ui {

// A view's state: one cell that every copy of the view shares, so a write through any copy is seen
// through all of them. Like the views that hold it, it is used on the main thread only.
template <class T>
class State {
public:
    explicit State(T initial = T()) : cell_(std::make_shared<T>(std::move(initial))) {}

    const T& get() const { return *cell_; }
    void set(T value) const { *cell_ = std::move(value); }

private:
    std::shared_ptr<T> cell_;
};

}  // namespace platform::ui
