// The fuzzer's bytes as a file the bitmap reader can read, as cheaply as
// the system allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A file open for reading that holds `size` bytes from `data` (which must
// outlive it), or null.
[[nodiscard]] std::FILE* open_bytes_as_file(const std::uint8_t* data, std::size_t size);
