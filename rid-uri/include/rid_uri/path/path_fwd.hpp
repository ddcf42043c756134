#pragma once
// The path types by name, for headers that only pass paths along: path.hpp
// defines them.

#include <memory>

namespace rid_uri::path {

class Path;
class BasePath;

using PathPtr = std::shared_ptr<Path>;

}  // namespace rid_uri::path
