/*
 * Refills a stream from a POSIX file descriptor through one fixed buffer, which each successful
 * read overwrites, and throws when a read fails.
 */
#include "tools/tamsel/FileDescriptorBuffer.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace TamselFacade::Tool {

FileDescriptorBuffer::FileDescriptorBuffer(int descriptor, int error) noexcept
    : mDescriptor(descriptor), mError(error) {}

FileDescriptorBuffer::int_type FileDescriptorBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    // Tested before reading, so an error from the constructor or an earlier call is thrown again
    // with the descriptor left alone.
    if (mError != 0) {
        throw std::system_error(mError, std::generic_category());
    }
    while (true) {
        const ::ssize_t count = ::read(mDescriptor, mBuffer.data(), mBuffer.size());
        if (count > 0) {
            setg(mBuffer.data(), mBuffer.data(), mBuffer.data() + count);
            return traits_type::to_int_type(mBuffer[0]);
        }
        // The end is not remembered: another call reads the descriptor again.
        if (count == 0) {
            return traits_type::eof();
        }
        if (errno != EINTR) {
            // Kept, so that a caller that reads on after the error meets it again.
            mError = errno;
            throw std::system_error(mError, std::generic_category());
        }
    }
}

}  // namespace TamselFacade::Tool
