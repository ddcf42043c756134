#pragma once
// The part type by name, for headers that only pass parts along: part.hpp
// defines it.

#include <memory>

namespace rid_uri::part {

class Part;

using SharedPart = std::shared_ptr<Part>;

}  // namespace rid_uri::part
