#pragma once

#include <cassert>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/foundation/Error.hpp"

namespace platform::tasks {

// Bridges a callback into a blocking wait: a background thread waits until the callback resumes
// the continuation, with a value or by throwing an error. It is resumed exactly once; a second
// resume is a programming error, caught by an assertion in debug builds and ignored otherwise.
// Copies share one state, so the copy held by a callback resumes the one that is waited on.
template <class T>
class Continuation {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    Continuation() : state_(std::make_shared<State>()) {}

    void resume() const requires std::is_void_v<T> { settle(Value{}); }
    void resume(Value value) const requires(!std::is_void_v<T>) { settle(std::move(value)); }
    void resumeThrowing(ErrorPtr error) const { settle(std::move(error)); }

    // Blocks until resumed; answers the value or throws the error as an ErrorException. Never
    // wait on the thread that is to deliver the resume.
    T wait() const {
        std::unique_lock lock(state_->mutex);
        state_->resumed.wait(lock, [this] { return state_->outcome.has_value(); });
        auto outcome = std::move(*state_->outcome);
        lock.unlock();
        if (auto* error = std::get_if<ErrorPtr>(&outcome)) raise(std::move(*error));
        if constexpr (!std::is_void_v<T>) return std::get<Value>(std::move(outcome));
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable resumed;
        std::optional<std::variant<Value, ErrorPtr>> outcome;  // kept set once resumed
    };

    template <class Outcome>
    void settle(Outcome&& outcome) const {
        {
            std::lock_guard lock(state_->mutex);
            assert(!state_->outcome && "a continuation is resumed exactly once");
            if (state_->outcome) return;
            state_->outcome.emplace(std::forward<Outcome>(outcome));
        }
        state_->resumed.notify_all();
    }

    std::shared_ptr<State> state_;
};

}  // namespace platform::tasks
