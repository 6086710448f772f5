#pragma once

#include <cstddef>
#include <new>
#include <utility>

#if __has_include(<pthread.h>)
#include <pthread.h>
#endif

namespace TamselFacade::Runtime {

/// A string that the calling thread keeps between uses, so that text converted into it on
/// every call stops touching the heap once the string has grown to the longest text. An
/// object takes the thread's string when it is built and gives it back when it goes; the
/// content is whatever the previous user left, to be replaced.
///
/// While one object holds the string, another one built on the same thread (a host logger
/// that calls back into the facade from within a delivery, say) starts from an empty string
/// of its own, so that nobody writes into text that an outer caller still reads. A string
/// that grew beyond `retainedCapacity` is not kept, so that one long text does not pin its
/// memory for the thread's whole life.
///
/// Usable at any point of the thread's life, also from destructors that run after the
/// thread's thread_local objects are gone (a manager in a static variable, released at
/// exit, or a thread-specific data destructor): the kept string is released when the
/// thread ends, and objects built after that keep nothing. With POSIX threads it is freed
/// by a thread-specific data destructor, which runs also for a string first kept from
/// within another one (a thread_local destructor registered that late would never run);
/// elsewhere by a thread_local object, which a thread whose first use comes that late
/// registers too late, leaking its string.
///
/// Thread-safety: each thread has its own string; an object must stay on its thread.
template <typename String, std::size_t retainedCapacity>
class ThreadScratch {
public:
    ThreadScratch() noexcept : mText(claim()) {}
    ~ThreadScratch() { release(); }

    ThreadScratch(const ThreadScratch&) = delete;
    ThreadScratch& operator=(const ThreadScratch&) = delete;
    ThreadScratch(ThreadScratch&&) = delete;
    ThreadScratch& operator=(ThreadScratch&&) = delete;

    [[nodiscard]] String& text() noexcept { return *mText; }
    [[nodiscard]] const String& text() const noexcept { return *mText; }

private:
    // Trivially destructible, so it stays readable until the thread ends, after every
    // destructor of the thread's thread_local objects.
    struct State {
        String* kept = nullptr;  // owned
        bool inUse = false;      // an object holds `kept`
        bool released = false;   // the thread's thread_local objects are gone
    };

    static void releaseKept(State& state) noexcept {
        delete state.kept;
        state.kept = nullptr;
        state.released = true;
    }

#if __has_include(<pthread.h>)
    // Has the thread's string freed when the thread ends; false when no key is left.
    static bool armRelease(State& state) noexcept {
        static const struct Key {
            Key() noexcept
                : created(pthread_key_create(&key, [](void* state) {
                              releaseKept(*static_cast<State*>(state));
                          }) == 0) {}
            pthread_key_t key{};
            bool created;
        } releaser;
        return releaser.created && pthread_setspecific(releaser.key, &state) == 0;
    }
#else
    // Frees the kept string when the thread's thread_local objects are destroyed.
    struct Releaser {
        Releaser() = default;
        Releaser(const Releaser&) = delete;
        Releaser& operator=(const Releaser&) = delete;
        ~Releaser() { releaseKept(threadState()); }
    };

    static bool armRelease(State& /*state*/) noexcept {
        thread_local const Releaser releaser;
        return true;
    }
#endif

    static State& threadState() noexcept {
        thread_local State state;
        return state;
    }

    String* claim() noexcept {
        State& state = threadState();
        if (state.kept == nullptr || state.inUse) {
            return &mOwn;
        }
        state.inUse = true;
        return state.kept;
    }

    void release() noexcept {
        State& state = threadState();
        if (mText == state.kept) {
            state.inUse = false;
            if (mText->capacity() > retainedCapacity) {
                // Assigning an empty string would keep the storage; a swap hands it to the
                // temporary, which frees it.
                String().swap(*mText);
            }
            return;
        }
        // The thread's first object keeps its string for the next ones, once it is certain
        // to be freed.
        if (state.kept != nullptr || state.released || mOwn.capacity() > retainedCapacity ||
            !armRelease(state)) {
            return;
        }
        state.kept = new (std::nothrow) String(std::move(mOwn));
    }

    String mOwn;    // used when the thread's string is taken, or not there yet
    String* mText;  // the thread's string or mOwn
};

}  // namespace TamselFacade::Runtime
