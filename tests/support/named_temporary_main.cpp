// qoify as shipped, except that the output is always written through a
// named temporary: the fallback for systems without anonymous files,
// tested here on POSIX systems (Windows has no anonymous files).
#include "app/app.hpp"
#include "shared/console.hpp"
#include "shared/replacing_file.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (!qoify::prepare_standard_streams()) {
        return qoify::exit_failure;
    }
    qoify::use_named_temporaries_only();
    return qoify::run_program(std::vector<std::string>(argv, argv + argc));
}
