#pragma once
// A predicate over the project's paths: attribute tags and name patterns
// (`match_pattern`). An operation carrying one stands for every path it
// matches and follows the project as paths come and go.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rid_uri/path/path.hpp"

namespace rid_uri::selector {

// (attribute key, pattern).
using TagPattern = std::pair<std::string, std::string>;

// A pattern of a selector that matches nothing, with the reason.
struct PatternProblem {
    std::string pattern;
    std::string message;

    // Defaulted in the source, compiled once.

    friend bool operator==(const PatternProblem&, const PatternProblem&);
};

// An empty list or an absent pattern places no condition; a selector with no
// condition matches every path.
struct PathSelector {
    std::vector<TagPattern> include_tags{};
    std::vector<TagPattern> exclude_tags{};
    std::optional<std::string> name_include{};
    std::optional<std::string> name_exclude{};
    std::optional<std::string> part_name_include{};
    std::optional<std::string> part_name_exclude{};

    // Lists pair by pair in order, patterns byte by byte.
    // Defaulted in the source, compiled once.
    friend bool operator==(const PathSelector&, const PathSelector&);

    // Every include tag present with a matching value, no exclude tag
    // present with a matching value, and the name (empty when the path has
    // none) passing the name patterns. The part is not looked at.
    bool matches_path(const path::Path& path) const;
    // The part-name patterns against a part's name.
    bool matches_part_name(const std::string& part_name) const;
    // The patterns that can match nothing, in field order.
    std::vector<PatternProblem> pattern_problems() const;
};

}  // namespace rid_uri::selector
