/*
 * Decides whether a path or part name passes a set of include and exclude patterns, and lists the
 * patterns that cannot work. All filters must agree: each include has to match and no exclude may.
 * A pattern with an error matches nothing, so as an include it rejects everything and as an
 * exclude it has no effect.
 */
#include "rid_uri/selector/path_selector.hpp"

#include "rid_uri/selector/pattern_match.hpp"

namespace rid_uri::selector {

bool PathSelector::matches_path(const path::Path& path) const {
    // Kept in a local for the whole call, because value_of returns pointers into it.
    const path::SharedAttributes attributes = path.attributes();
    const auto value_of = [&](const std::string& key) -> const std::string* {
        if (!attributes) {
            return nullptr;
        }
        const auto found = attributes->find(key);
        return found == attributes->end() ? nullptr : &found->second;
    };
    // A missing tag fails an include, even for the pattern "*", but passes an exclude.
    for (const auto& [key, pattern] : include_tags) {
        const std::string* value = value_of(key);
        if (value == nullptr || !match_pattern(pattern, *value)) {
            return false;
        }
    }
    for (const auto& [key, pattern] : exclude_tags) {
        const std::string* value = value_of(key);
        if (value != nullptr && match_pattern(pattern, *value)) {
            return false;
        }
    }
    if (!name_include && !name_exclude) {
        return true;
    }
    // An unnamed path is matched as an empty name, which "*" accepts.
    const std::string name = path.name().value_or(std::string());
    if (name_include && !match_pattern(*name_include, name)) {
        return false;
    }
    return !(name_exclude && match_pattern(*name_exclude, name));
}

bool PathSelector::matches_part_name(const std::string& part_name) const {
    if (part_name_include && !match_pattern(*part_name_include, part_name)) {
        return false;
    }
    return !(part_name_exclude && match_pattern(*part_name_exclude, part_name));
}

// Reports tag patterns first, then name patterns; a faulty pattern used twice is listed twice.
std::vector<PatternProblem> PathSelector::pattern_problems() const {
    std::vector<PatternProblem> problems;
    const auto check = [&](const std::string& pattern) {
        if (auto error = pattern_error(pattern)) {
            problems.push_back({pattern, std::move(*error)});
        }
    };
    for (const auto& tag : include_tags) {
        check(tag.second);
    }
    for (const auto& tag : exclude_tags) {
        check(tag.second);
    }
    for (const auto* pattern :
         {&name_include, &name_exclude, &part_name_include, &part_name_exclude}) {
        if (*pattern) {
            check(**pattern);
        }
    }
    return problems;
}

// Memberwise, defined here once rather than in every includer.
bool operator==(const PathSelector&, const PathSelector&) = default;
bool operator==(const PatternProblem&, const PatternProblem&) = default;

}  // namespace rid_uri::selector
