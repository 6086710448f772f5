/*
 * Runs a child program with its three standard streams on pipes and gathers what it writes, under
 * one deadline. runProcess makes the pipes, spawns the child and closes its own copies of the
 * child's ends; a poll loop then feeds the input and reads both outputs side by side, so that
 * neither process stalls on a full pipe. A second loop reaps the child, which may outlive its
 * outputs. The small classes release descriptors, spawn data and the signal mask at the end of a
 * scope, also when an exception leaves it.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX signal sets
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace TamselFacade::Testing {
namespace {

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Owns one descriptor, with -1 for none. The declared moves rule out copies, so no descriptor is
// closed twice.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : mFd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : mFd(std::exchange(other.mFd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        // The source is emptied before the old descriptor is closed, so a self-move keeps its
        // value: 5 is taken out, reset finds -1 and closes nothing, then stores 5.
        reset(std::exchange(other.mFd, -1));
        return *this;
    }
    ~FileDescriptor() { reset(); }

    [[nodiscard]] int get() const noexcept { return mFd; }
    [[nodiscard]] bool open() const noexcept { return mFd >= 0; }
    void reset(int fd = -1) noexcept {
        if (mFd >= 0) {
            ::close(mFd);
        }
        mFd = fd;
    }

private:
    int mFd = -1;
};

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Pipe makePipe() {
    std::array<int, 2> fds{};
    // Close-on-exec keeps the pipe ends out of the child, except the copies made by dup2, which
    // lack the flag. A child that inherited the write end of its own input would never see that
    // input end.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throwErrno("pipe2");
    }
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end the test.
// Block it on this thread while feeding the child, and drop any that became pending.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&mSet);
        sigaddset(&mSet, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &mSet, &mPrevious);
    }
    ~SigpipeBlock() {
        const timespec zero{};
        // The zero timeout makes this a poll: it takes a pending SIGPIPE or returns at once. It
        // must come before the old mask is restored, since a signal still pending would be
        // delivered then.
        while (sigtimedwait(&mSet, nullptr, &zero) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t mSet{};
    sigset_t mPrevious{};
};

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&mActions);
        posix_spawnattr_init(&mAttributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&mActions);
        posix_spawnattr_destroy(&mAttributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t mActions{};
    posix_spawnattr_t mAttributes{};
};

void drain(FileDescriptor& fd, std::string& into) {
    std::array<char, 65536> buffer{};
    const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    if (count > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.reset();
    }
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         std::string_view input, std::chrono::milliseconds timeout) {
    Pipe in = makePipe();
    Pipe out = makePipe();
    Pipe err = makePipe();

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.mActions, in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.mActions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.mActions, err.write.get(), STDERR_FILENO);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t noMask;
    sigemptyset(&noMask);
    // Ignored signals and the signal mask pass through exec, so both are set here for the child.
    // The two flags below are needed for these settings to take effect.
    posix_spawnattr_setsigdefault(&setup.mAttributes, &defaults);
    posix_spawnattr_setsigmask(&setup.mAttributes, &noMask);
    posix_spawnattr_setflags(&setup.mAttributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argvStrings;
    argvStrings.reserve(arguments.size() + 1);
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    // These pointers refer into argvStrings, which must stay unchanged until the spawn is done.
    // The list ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    argv.reserve(argvStrings.size() + 1);
    for (std::string& argument : argvStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns its error instead of setting errno, hence no throwErrno here. The
    // program is taken as a path, without a search of PATH.
    if (const int error = posix_spawn(&pid, program.c_str(), &setup.mActions, &setup.mAttributes,
                                      argv.data(), environ);
        error != 0) {
        throw std::system_error(error, std::generic_category(), "posix_spawn " + program);
    }
    // While this process held a write end of the outputs, reading them would never reach the end;
    // while it held the read end of the input, a write could not fail once the child is gone.
    in.read.reset();
    out.write.reset();
    err.write.reset();

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        const SigpipeBlock block;
        if (input.empty()) {
            in.write.reset();
        } else {
            ::fcntl(in.write.get(), F_SETFL, ::fcntl(in.write.get(), F_GETFL) | O_NONBLOCK);
        }
        while (out.read.open() || err.read.open()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The time left is cut to whole milliseconds, so 0.4 ms counts as expired. Output
            // gathered up to here stays in the result.
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                result.timedOut = true;
                break;
            }
            // A closed descriptor is -1 here; poll skips negative entries and leaves their revents
            // at 0, so the indexes stay fixed.
            std::array<pollfd, 3> fds{{{in.write.get(), POLLOUT, 0},
                                       {out.read.get(), POLLIN, 0},
                                       {err.read.get(), POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                throwErrno("poll");
            }
            // Errors count as ready too: if the child closed its input, the write fails and the
            // pipe is closed below. A partial write leaves the rest for the next round: of 200000
            // bytes with 65536 taken, 134464 remain.
            if (fds[0].revents != 0) {
                const ssize_t count = ::write(in.write.get(), input.data(), input.size());
                if (count > 0) {
                    input.remove_prefix(static_cast<std::size_t>(count));
                }
                if (input.empty() || (count < 0 && errno != EAGAIN && errno != EINTR)) {
                    in.write.reset();  // all given, or the child stopped reading
                }
            }
            if (fds[1].revents != 0) {
                drain(out.read, result.out);
            }
            if (fds[2].revents != 0) {
                drain(err.read, result.err);
            }
        }
        in.write.reset();
    }

    // A child that closed its outputs may still be running: keep to the deadline.
    int status = 0;
    while (true) {
        // After a kill the wait may block, as SIGKILL ends the child; before that, WNOHANG returns
        // 0 while it runs, and the loop sleeps between looks at the clock.
        const pid_t done = ::waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            break;
        }
        if (done == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                result.timedOut = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    // An exit with status 3 gives 3; an end by SIGKILL, signal 9, gives 137.
    result.exitCode = WIFEXITED(status)     ? WEXITSTATUS(status)
                      : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                            : -1;
    return result;
}

}  // namespace TamselFacade::Testing
