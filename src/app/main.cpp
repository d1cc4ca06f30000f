#include "app/app.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    return qoify::qoify_main(arguments);
}
