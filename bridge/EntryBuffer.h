#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace TamselFacade {

/// The gathered lines of one event, joined by line feeds, and what the bridge keeps of an
/// entry that the host's logger refused.
///
/// Rules: a line is cut at its first NUL byte (as the host would see it alone) and goes in
/// after a line feed exactly when the buffer already holds something, so empty lines at the
/// start leave no trace. An entry that the host refused is put back in front of what was
/// gathered meanwhile and offered once more with the next entry; refused a second time, it
/// is dropped (and reported through Diagnostics with its size), while the lines gathered
/// after it get their own second chance. So an always-refusing host costs at most two
/// events' worth of memory. Storage of up to `retainedCapacity` bytes is kept between
/// events, so that ordinary events gather without touching the heap; larger storage goes
/// back to the allocator once its entry is delivered.
///
/// Thread-safety: none; the bridge guards it with its lock.
class EntryBuffer {
public:
    static constexpr std::size_t retainedCapacity = std::size_t{1} << 20;

    /// An entry taken out for delivery: give it back when the host took it, restore it when
    /// the host refused it.
    struct Entry {
        std::string text;
        std::size_t refusedOnce = 0;  // bytes at the front that the host refused before
    };

    EntryBuffer() = default;
    EntryBuffer(EntryBuffer&&) noexcept = default;
    EntryBuffer& operator=(EntryBuffer&&) noexcept = default;
    EntryBuffer(const EntryBuffer&) = delete;
    EntryBuffer& operator=(const EntryBuffer&) = delete;
    ~EntryBuffer() = default;

    [[nodiscard]] bool empty() const noexcept { return mText.empty(); }
    [[nodiscard]] std::string_view text() const noexcept { return mText; }

    /// Appends `line` up to its first NUL byte. All or nothing: when memory runs out the
    /// buffer is as it was and std::bad_alloc propagates.
    void append(std::string_view line);

    /// Takes the whole text out; the buffer is empty afterwards.
    [[nodiscard]] Entry take() noexcept;

    /// Hands back the storage of a delivered entry, to be reused by the next event when it
    /// is not too large and nothing was gathered meanwhile.
    void giveBack(Entry&& delivered) noexcept;

    /// Puts a refused entry back in front of what was gathered meanwhile. The part of it
    /// that had been refused once already is dropped instead, with a Diagnostics report.
    void restore(Entry&& refused) noexcept;

    /// Puts the text of `earlier` (an inner event's kept entry) in front of this one's, as
    /// if it had been restored here.
    void putInFront(EntryBuffer&& earlier) noexcept;

private:
    void putInFront(std::string&& text, std::size_t refusedOnce) noexcept;

    std::string mText;
    std::size_t mRefusedOnce = 0;  // bytes at the front of mText that the host refused once
};

}  // namespace TamselFacade
