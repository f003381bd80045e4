#pragma once

// The small coroutine layer of the desktop side.
//  - FireAndForget: a coroutine that starts at once and runs detached; nobody
//    awaits it, so an exception escaping it ends the process (through
//    std::terminate and, when installed, the crash filter).
//  - Task<T>: a coroutine that starts only when awaited and hands its value,
//    or its exception, to the awaiting coroutine.
//  - resumeBackground(): continues the coroutine on a thread of one of the
//    program's pools, never Qt's process-wide one.
//  - AnswerAwaiter<T>: awaits the answer a callback API (a dialog, a picker)
//    hands over.
// Coroutines take their parameters by value: a reference parameter may be
// gone by the time the coroutine resumes.
//
// g++ 12 destroys twice the members of an aggregate built in braces inside a
// co_await expression (`co_await ask(Request{...})`, `co_await ask({...})`),
// which corrupts the heap. Build such an argument as a local first and pass it
// by name or with std::move.

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

class QThreadPool;

namespace jexo::desktop {

struct FireAndForget {
    struct promise_type {
        FireAndForget get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        [[noreturn]] void unhandled_exception() noexcept { std::terminate(); }
    };
};

template <typename T>
class Task;

namespace detail {

// Resumes whoever awaited the task once the task's body has finished.
struct TaskFinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
        std::coroutine_handle<> next = done.promise().continuation;
        return next ? next : std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

struct TaskPromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    TaskFinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;

    Task<T> get_return_object() noexcept;
    template <typename U>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

// A lazy coroutine with a result. Awaiting it runs its body (on the awaiting
// thread, until its first suspension) and gives its value or rethrows its
// exception. A task is awaited at most once; destroying an unawaited task
// destroys its frame without running it.
template <typename T = void>
class [[nodiscard]] Task {
  public:
    using promise_type = detail::TaskPromise<T>;

    explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    T await_resume() { return handle_.promise().take(); }

  private:
    std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <typename T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

}  // namespace detail

// Awaiting it continues the coroutine on a thread of `pool`.
struct BackgroundAwaiter {
    QThreadPool* pool;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const;
    void await_resume() const noexcept {}
};

// Continues on the given pool, by default the program's background pool
// (system/BackgroundPool.h).
BackgroundAwaiter resumeBackground(QThreadPool* pool = nullptr);

// Awaiting it calls `ask` with a callback and continues, on the thread that
// calls the callback, with the answer handed to it. An API may answer before
// `ask` returns; resuming the coroutine from inside that call would run it on
// top of its own suspension, so that case continues by not suspending at all.
// What `ask` throws is rethrown at the await.
template <class T>
class AnswerAwaiter {
  public:
    using Ask = std::function<void(std::function<void(T)>)>;
    explicit AnswerAwaiter(Ask ask) : ask_(std::move(ask)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        opening_ = true;
        ask_([this, handle](T answer) {
            result_.emplace(std::move(answer));
            if (opening_) {
                answeredWhileOpening_ = true;
            } else {
                handle.resume();
            }
        });
        opening_ = false;
        return !answeredWhileOpening_;
    }
    T await_resume() { return std::move(*result_); }

  private:
    Ask ask_;
    std::optional<T> result_;
    bool opening_ = false;
    bool answeredWhileOpening_ = false;
};

}  // namespace jexo::desktop
