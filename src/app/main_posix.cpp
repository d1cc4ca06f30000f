// The program's entry on POSIX systems: arguments arrive as bytes, which
// on these systems are the names themselves.
#include "app/app.hpp"
#include "shared/console.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (!qoify::prepare_standard_streams()) {
        return qoify::exit_failure;
    }
    return qoify::run_program(std::vector<std::string>(argv, argv + argc));
}
