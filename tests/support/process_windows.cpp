/*
 * Runs a program on Windows and reports its output, exit code, wall time and peak memory.
 * run_process sends the child's two output streams to files in a temporary directory, joins the
 * quoted arguments into the single command line that CreateProcessW takes, waits for the child to
 * end, and only then reads the files back. The handles passed to the child have to be inheritable,
 * which inheritable_file sees to.
 */
#include "support/process.hpp"

#include "support/files.hpp"

#include <chrono>
#include <stdexcept>

#include <windows.h>

// After <windows.h>, whose types it uses.
#include <psapi.h>

namespace qoify::testing {

namespace {

std::wstring widen(const std::string& utf8)
{
    // The first call only measures. Because the size is passed explicitly, no terminator is
    // counted, and an empty string gives length 0 and an empty result.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// Quotes one argument so that the child's command-line parser gives it back
// unchanged (backslashes before a quote are doubled).
std::wstring quote(const std::wstring& argument)
{
    // An empty argument needs its quotes, or it would vanish from the command line. Backslashes
    // alone need none, so a\b is returned as it is.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        // Doubling keeps the backslashes literal and one more escapes the quote: one backslash
        // before a quote becomes three.
        if (argument[i] == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(argument[i]);
    }
    quoted.push_back(L'"');
    return quoted;
}

HANDLE inheritable_file(const std::filesystem::path& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    const HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + path.string() + " for the child");
    }
    return handle;
}

// The text the child wrote, with Windows line ends made plain.
std::string read_text(const std::filesystem::path& path)
{
    const bytes data = read_file(path);
    std::string text;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Drops a carriage return only when a line feed follows; a lone one, or one at the very
        // end, is kept.
        if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) {
            text.push_back(static_cast<char>(data[i]));
        }
    }
    return text;
}

} // namespace

process_result run_process(const std::string& program, const std::vector<std::string>& arguments,
                           const process_options& options)
{
    // A test that asks for one of these stops with an error instead of running without it.
    if (options.empty_argument_list || options.file_size_limit || !options.wrapper.empty() ||
        !options.closed_descriptors.empty() || options.standard_error_to_output ||
        !options.standard_output_path.empty()) {
        throw std::runtime_error("run_process: option not available on Windows");
    }
    // With files instead of pipes, the child cannot stall on a full pipe while nobody reads.
    const temporary_directory capture;
    const HANDLE input = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE output = inheritable_file(capture / "stdout", GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE error = inheritable_file(capture / "stderr", GENERIC_WRITE, CREATE_ALWAYS);
    std::wstring command_line = quote(widen(program));
    for (const std::string& argument : arguments) {
        command_line += L" " + quote(widen(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION child{};
    const auto start_time = std::chrono::steady_clock::now();
    const std::wstring folder = options.working_directory.wstring();
    // With no application name given, Windows takes the program from the first word of the command
    // line, hence its quoting. The buffer must be writable, as CreateProcessW may modify it. A
    // null folder means this process's current one.
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.empty() ? nullptr : folder.c_str(), &startup, &child);
    // The child holds its own inherited handles by now. Closing before the check releases these on
    // failure too.
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(error);
    if (!started) {
        throw std::runtime_error("cannot start " + program);
    }
    if (options.while_running) {
        options.while_running(static_cast<int>(child.dwProcessId));
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start_time;
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    PROCESS_MEMORY_COUNTERS memory{};
    // The counters of an ended process can be read as long as a handle to it is open.
    GetProcessMemoryInfo(child.hProcess, &memory, sizeof memory);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    process_result result;
    result.wall_milliseconds = wall.count();
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    result.exit_status = static_cast<int>(status);
    result.peak_resident_kib = memory.PeakWorkingSetSize / 1024;
    result.standard_output = read_text(capture / "stdout");
    result.standard_error = read_text(capture / "stderr");
    return result;
}

std::string usage_name_of(const std::string& path)
{
    // Drops folder and extension: bin/qoify.exe gives qoify.
    return std::filesystem::path(path).stem().string();
}

bool program_available(const std::string& name)
{
    wchar_t found[MAX_PATH];
    // ".exe" is added only to a name without an extension. A path too long for the buffer still
    // counts as found, since the call then returns the size needed.
    return SearchPathW(nullptr, widen(name).c_str(), L".exe", MAX_PATH, found, nullptr) != 0;
}

} // namespace qoify::testing
