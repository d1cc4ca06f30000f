#include "memory_input.hpp"

// Windows has no fmemopen: the bytes go through a temporary file.
std::FILE* open_bytes_as_file(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::tmpfile();
    if (file != nullptr && (std::fwrite(data, 1, size, file) != size || std::fseek(file, 0, SEEK_SET) != 0)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}
