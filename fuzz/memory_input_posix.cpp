#include "memory_input.hpp"

#include <stdio.h>

std::FILE* open_bytes_as_file(const std::uint8_t* data, std::size_t size)
{
    // fmemopen cannot open an empty buffer everywhere; a temporary file can.
    if (size == 0) {
        return std::tmpfile();
    }
    return fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
}
