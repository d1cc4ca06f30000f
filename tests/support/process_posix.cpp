#include "support/process.hpp"

#include "support/bmp_builder.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qoify::testing {

namespace {

std::string read_text(const std::filesystem::path& path)
{
    const bytes data = read_file(path);
    return std::string(data.begin(), data.end());
}

[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& arguments,
                             const process_options& options, const std::filesystem::path& out_path,
                             const std::filesystem::path& err_path)
{
    const auto& stdout_target = options.standard_output_path.empty() ? out_path : options.standard_output_path;
    const int out = ::open(stdout_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(options.working_directory.c_str()) != 0) {
        _exit(127);
    }
    if (options.file_size_limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(127);
        }
    }
    std::vector<std::string> command = options.wrapper;
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    if (!options.empty_argument_list) {
        for (std::string& word : command) {
            argv.push_back(word.data());
        }
    }
    argv.push_back(nullptr);
    const std::string& executable = options.wrapper.empty() ? program : options.wrapper.front();
    ::execve(executable.c_str(), argv.data(), environ);
    _exit(127);
}

} // namespace

process_result run_process(const std::string& program, const std::vector<std::string>& arguments,
                           const process_options& options)
{
    const temporary_directory capture;
    const auto out_path = capture / "stdout";
    const auto err_path = capture / "stderr";
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        exec_child(program, arguments, options, out_path, err_path);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) {
        throw std::runtime_error("wait4 failed");
    }
    process_result result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peak_resident_kib = static_cast<std::uint64_t>(usage.ru_maxrss);
    result.standard_output = options.standard_output_path.empty() ? read_text(out_path) : std::string();
    result.standard_error = read_text(err_path);
    return result;
}

bool program_available(const std::string& name)
{
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace qoify::testing
