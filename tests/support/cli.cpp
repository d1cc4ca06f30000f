#include "support/cli.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace qoify::testing {

const std::string& qoify_binary()
{
    static const std::string binary = QOIFY_BINARY;
    return binary;
}

namespace {

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool is_elapsed_line(std::string_view line)
{
    constexpr std::string_view prefix = "Elapsed time: ";
    return line.size() > prefix.size() + 2 && line.starts_with(prefix) && line.ends_with("ms") &&
           line.find_first_not_of("0123456789", prefix.size()) == line.size() - 2;
}

} // namespace

void expect_output_lines(const std::string& output, const std::vector<std::string>& after_title)
{
    std::vector<std::string> want{title_line, std::string(56, '-')};
    want.insert(want.end(), after_title.begin(), after_title.end());
    const std::vector<std::string> have = split_lines(output);
    for (std::size_t i = 0; i < want.size() && i < have.size(); ++i) {
        if (want[i] == elapsed_line && is_elapsed_line(have[i])) {
            want[i] = have[i];
        }
    }
    EXPECT_EQ(have, want);
}

bool matches(std::string_view text, std::string_view pattern)
{
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (matches(text.substr(skip), pattern.substr(1))) {
                return true;
            }
        }
        return false;
    }
    return !text.empty() && text.front() == pattern.front() && matches(text.substr(1), pattern.substr(1));
}

std::string failure_report(const std::string& kind, const std::string& message)
{
    return "\nqoify: " + kind + " error: " + message + "\n";
}

std::set<std::string> folder_entries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

} // namespace qoify::testing
