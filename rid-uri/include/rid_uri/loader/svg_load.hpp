#pragma once
// An SVG drawing file read into parts: the whole drawing as one part named
// after the file, or one part per top-level group and one more of the
// shapes outside every group, all on the drawing's one origin.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/part/part.hpp"

namespace rid_uri::loader {

// import_svg of the file (its failures returned as they are), then one part
// named `part_name`, or by import_name_from_path without one; with
// `split_top_level_groups`, build_svg_parts_by_top_group, whose "-loose"
// part follows the same name. What the drawing shows and the parts leave
// out (its text), and what the parts hold that the drawing clips, masks or
// hides, is added to `warnings` when given.
[[nodiscard]] CamResult<std::vector<std::shared_ptr<part::Part>>> load_svg_parts(
    const std::filesystem::path& path, bool preserve_position, bool split_top_level_groups,
    const std::optional<std::string>& part_name = std::nullopt,
    std::vector<std::string>* warnings = nullptr);

}  // namespace rid_uri::loader
