#pragma once

#include <array>
#include <streambuf>

namespace TamselFacade::Tool {

/// A read-only stream buffer over a file descriptor (tamsel's standard input) that does not
/// hide a failed read: where the standard streams take an error for the end of the input,
/// this one throws std::system_error with the system's reason (EISDIR for a directory,
/// EBADF for a closed descriptor, EIO), so that tamsel can report it. Reads are retried
/// when a signal interrupts them. Hands over what each read returns at once, so a line
/// typed at a prompt is applied as soon as it is entered.
///
/// Does not own the descriptor. One thread at a time.
class FileDescriptorBuffer final : public std::streambuf {
public:
    /// Reads from `descriptor`; when `error` is not 0, the descriptor is not read at all and
    /// the first read fails with that error (for a descriptor found closed at start).
    explicit FileDescriptorBuffer(int descriptor, int error = 0) noexcept;

    FileDescriptorBuffer(const FileDescriptorBuffer&) = delete;
    FileDescriptorBuffer& operator=(const FileDescriptorBuffer&) = delete;

protected:
    int_type underflow() override;

private:
    int mDescriptor;
    int mError;
    std::array<char, 4096> mBuffer{};
};

}  // namespace TamselFacade::Tool
