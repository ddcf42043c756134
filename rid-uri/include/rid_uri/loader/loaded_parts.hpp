#pragma once
// What an import of one file gives: its parts, and what the reader could not
// take as drawn, for the user to read.

#include <memory>
#include <string>
#include <vector>

#include "rid_uri/part/part.hpp"

namespace rid_uri::loader {

// The parts of a load, and what the file holds that the reader did not draw
// as written, one line per kind and reason with its count ("3 flashes of
// aperture D12 skipped: macro primitive 9 is not supported").
struct LoadedParts {
    std::vector<std::shared_ptr<part::Part>> parts;
    std::vector<std::string> warnings;
};

}  // namespace rid_uri::loader
