#pragma once
// The small records through which an operation points at geometry and
// describes its holding tabs, the point they share, and the project file
// carried in base 64. Values are held as typed, never checked further: what
// a mode, a pattern or an id means is the server's business.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"

namespace velloran_client::records {

// Millimetres; an absent coordinate is 0.0.
struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// One path of one part (an operation's edge and islands).
struct PathRefDto {
    std::string part_id;
    std::string path_id;
    friend bool operator==(const PathRefDto&, const PathRefDto&) = default;
};

// The tag-and-name filter of a selector-capable operation; the filters
// combine by AND, none meaning no filter of that kind. Patterns are held as
// text.
struct PathSelectorDto {
    std::optional<StringMap> include_tags;
    std::optional<StringMap> exclude_tags;
    std::optional<std::string> name_include;
    std::optional<std::string> name_exclude;
    std::optional<std::string> part_name_include;
    std::optional<std::string> part_name_exclude;
    friend bool operator==(const PathSelectorDto&, const PathSelectorDto&) = default;
};

// The holding tabs of a contour-like operation. `mode` is the server's text
// ("off", "auto", "manual"), unchecked.
struct TabsSpecDto {
    std::string mode;
    std::optional<int32_t> count;
    std::optional<double> width;   // mm
    std::optional<double> height;  // mm
    std::optional<std::vector<Vec3>> positions;
    bool split_faces = false;
    friend bool operator==(const TabsSpecDto&, const TabsSpecDto&) = default;
};

// A project file: its name with the extension ".vlrn" and its bytes in
// standard base 64.
struct ProjectFileDto {
    std::string file_name;
    std::string vlrn_base64;
    friend bool operator==(const ProjectFileDto&, const ProjectFileDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<Vec3>);
const RecordSpec& record_spec(std::type_identity<PathRefDto>);
const RecordSpec& record_spec(std::type_identity<PathSelectorDto>);
const RecordSpec& record_spec(std::type_identity<TabsSpecDto>);
const RecordSpec& record_spec(std::type_identity<ProjectFileDto>);

// A point out of an event payload ("entry_point", "stock"): the error is
// "malformed event payload for Vec3: " followed by the reader's message.
[[nodiscard]] std::expected<Vec3, std::string> decode_vec3_payload(const JsonValue& value);

}  // namespace velloran_client::records
