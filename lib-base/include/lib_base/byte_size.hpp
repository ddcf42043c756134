#pragma once
// Counts of bytes as people read them in messages and limits.

#include <cstdint>
#include <string>

namespace lib_base {

// A count of bytes as whole binary units: "256 MiB", "1 GiB", "512 KiB", or
// the bytes themselves ("1000 bytes", "1 byte") when it is no whole number
// of those.
std::string byte_size_text(uint64_t bytes);

}  // namespace lib_base
