/*
 * Runs a program in a child process, captures what it writes, and reports how it ended, how long
 * it took and its peak memory. run_process prepares argv and the descriptors before fork;
 * exec_child then only redirects, closes descriptors and sets signals and limits before execve.
 * Meanwhile the parent drains both pipes in collect_output until end of file or the deadline,
 * kills a late child, and reaps it with wait4.
 */
#include "support/process.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qoify::testing {

namespace {

struct pipe_ends {
    int read = -1;
    int write = -1;
};

pipe_ends make_pipe()
{
    int ends[2];
    if (::pipe(ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    return {ends[0], ends[1]};
}

// Runs in the child between fork and exec. The test process may have other
// threads (a test's helper, say), whose locks the child inherits held: so
// nothing here allocates or takes a lock, only system calls on what the
// parent prepared (`argv` included).
[[noreturn]] void exec_child(char* const* argv, const std::string& executable, const process_options& options,
                             const pipe_ends& out, const pipe_ends& err, int stdout_file)
{
    // Standard output is set first: if standard error is to follow it, descriptor 1 already points
    // at its final target, pipe or file.
    if (::dup2(stdout_file >= 0 ? stdout_file : out.write, 1) < 0 ||
        ::dup2(options.standard_error_to_output ? 1 : err.write, 2) < 0 ||
        ::chdir(options.working_directory.c_str()) != 0) {
        _exit(127);
    }
    for (int descriptor : {out.read, out.write, err.read, err.write, stdout_file}) {
        if (descriptor > 2) {
            ::close(descriptor);
        }
    }
    for (int descriptor : options.closed_descriptors) {
        ::close(descriptor);
    }
    // Every signal starts with its default action and unblocked, whatever
    // this process was started with (a suite run under nohup ignores
    // SIGHUP), then the ones asked for are ignored.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number != SIGKILL && signal_number != SIGSTOP) {
            std::signal(signal_number, SIG_DFL);
        }
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal_number : options.ignored_signals) {
        std::signal(signal_number, SIG_IGN);
    }
    // No core files from the signals the tests send.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (options.file_size_limit) {
        // Comes after the ignored signals, so a size limit restores the default action of SIGXFSZ
        // even if that list names it.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(127);
        }
    }
    ::execve(executable.c_str(), argv, environ);
    // Reached only if execve failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise take effect twice.
    _exit(127);
}

// Reads both pipes until the child closes them, or until `deadline`.
// Returns false if the deadline came first (both ends are closed then).
bool collect_output(int out, int err, std::string& standard_output, std::string& standard_error,
                    std::chrono::steady_clock::time_point deadline)
{
    // Waiting on both pipes at once keeps the child from blocking on one full pipe while this
    // process waits on the other.
    pollfd ends[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* targets[2] = {&standard_output, &standard_error};
    int open_ends = 2;
    while (open_ends > 0) {
        // Rounded up, so 0.4 ms left polls for 1 ms instead of counting as expired.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            for (const pollfd& end : ends) {
                if (end.fd >= 0) {
                    ::close(end.fd);
                }
            }
            return false;
        }
        if (::poll(ends, 2, static_cast<int>(left.count())) <= 0) {
            continue; // interrupted, or the time is up
        }
        for (int i = 0; i < 2; ++i) {
            // revents can report a hang-up without POLLIN; the read then returns 0 and the end is
            // closed below.
            if (ends[i].fd < 0 || ends[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(ends[i].fd);
                // poll ignores negative descriptors and the deadline branch skips them, so no end
                // is closed twice.
                ends[i].fd = -1;
                --open_ends;
            }
        }
    }
    return true;
}

} // namespace

process_result run_process(const std::string& program, const std::vector<std::string>& arguments,
                           const process_options& options)
{
    // Wrapper {"/w", "-x"}, program "/p" and argument "a" give the words /w -x /p a, with /w as
    // the executable.
    std::vector<std::string> command = options.wrapper;
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::string executable = options.wrapper.empty() ? program : options.wrapper.front();
    const pipe_ends out = make_pipe();
    const pipe_ends err = make_pipe();
    int stdout_file = options.standard_output_path.empty()
                          ? -1
                          : ::open(options.standard_output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Takes precedence over a file opened above. The read end is closed before fork, so no process
    // holds it and the child's writes raise SIGPIPE or fail with EPIPE.
    if (options.standard_output_broken_pipe) {
        const pipe_ends broken = make_pipe();
        ::close(broken.read);
        stdout_file = broken.write;
    }

    // These pointers lead into the strings of `command`, which must stay unchanged until the child
    // has called execve. An empty argument list leaves just the null terminator, so argc is 0.
    std::vector<char*> argv;
    if (!options.empty_argument_list) {
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
    }
    argv.push_back(nullptr);

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        exec_child(argv.data(), executable, options, out, err, stdout_file);
    }
    ::close(out.write);
    ::close(err.write);
    if (stdout_file >= 0) {
        ::close(stdout_file);
    }
    if (options.while_running) {
        options.while_running(child);
    }
    process_result result;
    // A pipe reports end of file only when no write end is left open, hence the closing of this
    // process's copies above. Time spent in while_running counts towards the limit, as the
    // deadline runs from `started`.
    if (!collect_output(out.read, err.read, result.standard_output, result.standard_error,
                        started + options.time_limit)) {
        result.timed_out = true;
        ::kill(child, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) {
        throw std::runtime_error("wait4 failed");
    }
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - started;
    result.wall_milliseconds = wall.count();
    // Exit code 3 gives exit_status 3 and end_signal 0; death by SIGKILL gives -1 and 9.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.peak_resident_kib = static_cast<std::uint64_t>(usage.ru_maxrss);
    return result;
}

std::string usage_name_of(const std::string& path)
{
    return path;
}

bool program_available(const std::string& name)
{
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace qoify::testing
