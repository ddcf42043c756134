/*
 * Builds parts from imported SVG paths and world-space contours from STEP faces. For SVG, both
 * other builders end in build_svg_part, which makes the part first and then rebuilds the group
 * tree from each record's list of groups, outermost first. The STEP side appends to the caller's
 * path list and records each contour's height in a separate map under the path's id.
 */
#include "rid_uri/loader/part_builders.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "rid_uri/gcode/settings.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/path_group.hpp"

namespace rid_uri::loader {

using path::BasePath;
using path::PathSegment;
using path::SegmentList;

// With `strip`, each record's outermost group is left out because it has become the part itself.
// Records naming a path that `paths` lacks add nothing.
CamResult<std::shared_ptr<part::Part>> build_svg_part(
    std::string name, const std::vector<const SvgPathGroups*>& records,
    const std::unordered_map<lib_base::Uuid, path::PathPtr>& paths, bool strip) {
    part::PathMap map;
    for (const SvgPathGroups* record : records) {
        const auto it = paths.find(record->path_id);
        if (it != paths.end()) {
            map.insert_or_assign(it->first, it->second);
        }
    }
    auto made = part::BasePart::from_paths(std::move(name), map);
    if (!made) {
        return std::unexpected(made.error());
    }
    std::shared_ptr<part::Part> part = std::move(*made);
    // Groups are built only from paths the part really holds, so a path that is absent from it
    // leaves no empty group behind.
    const part::PathMap kept = part->all_paths();

    std::unordered_map<std::string, std::shared_ptr<part::PathGroup>> groups;
    std::set<std::string> top_keys;
    std::vector<std::shared_ptr<part::PathGroup>> top;
    for (const SvgPathGroups* record : records) {
        if (!kept.contains(record->path_id)) {
            continue;
        }
        // With `strip`, groups [A, B] make B a top group, while [A] alone leaves `parent` null and
        // the path ungrouped in the part.
        const std::size_t skip = strip && !record->groups.empty() ? 1 : 0;
        std::shared_ptr<part::PathGroup> parent;
        for (std::size_t i = skip; i < record->groups.size(); ++i) {
            const lib_svg::SvgGroupRef& ref = record->groups[i];
            // Groups are shared by key across records, so paths with the same key meet in one
            // group; the label of the first record to reach it is kept.
            std::shared_ptr<part::PathGroup>& group = groups[ref.key];
            if (!group) {
                group = std::make_shared<part::PathGroup>(lib_base::Uuid::new_v4(),
                                                          ref.label.value_or(""));
            }
            if (i == skip) {
                // A top group is listed once, at its first appearance, which keeps the order of
                // the records.
                if (top_keys.insert(ref.key).second) {
                    top.push_back(group);
                }
            } else {
                parent->add_child(group);
            }
            parent = group;
        }
        if (parent) {
            parent->add_member(record->path_id);
        }
    }
    for (auto& group : top) {
        part->add_path_group(std::move(group));
    }
    return part;
}

CamResult<std::shared_ptr<part::Part>> build_svg_part_from_items(
    std::string name, const std::vector<SvgPathGroups>& records,
    const std::unordered_map<lib_base::Uuid, path::PathPtr>& paths) {
    std::vector<const SvgPathGroups*> all;
    all.reserve(records.size());
    for (const SvgPathGroups& record : records) {
        all.push_back(&record);
    }
    return build_svg_part(std::move(name), all, paths, /*strip=*/false);
}

// Makes one part per outermost group, in order of first appearance, and a last "-loose" part for
// paths outside any group. A drawing without groups becomes a single part under the default name.
// One failed part fails the whole call.
CamResult<std::vector<std::shared_ptr<part::Part>>> build_svg_parts_by_top_group(
    const ImportedSvg& imported, const std::string& default_name) {
    struct TopGroup {
        std::string key;
        std::string label;
        // These point into `imported.path_groups`, which must stay unchanged while the parts are
        // built.
        std::vector<const SvgPathGroups*> records;
    };
    std::vector<TopGroup> tops;
    std::vector<const SvgPathGroups*> loose;
    for (const SvgPathGroups& record : imported.path_groups) {
        if (record.groups.empty()) {
            loose.push_back(&record);
            continue;
        }
        const lib_svg::SvgGroupRef& first = record.groups.front();
        auto it = std::find_if(tops.begin(), tops.end(),
                               [&](const TopGroup& t) { return t.key == first.key; });
        if (it == tops.end()) {
            tops.push_back({first.key, first.label.value_or(""), {}});
            it = std::prev(tops.end());
        }
        it->records.push_back(&record);
    }
    std::vector<std::shared_ptr<part::Part>> parts;
    if (tops.empty()) {
        auto whole = build_svg_part_from_items(default_name, imported.path_groups, imported.paths);
        if (!whole) {
            return std::unexpected(whole.error());
        }
        parts.push_back(std::move(*whole));
        return parts;
    }
    for (const TopGroup& top : tops) {
        auto made = build_svg_part(top.label, top.records, imported.paths, /*strip=*/true);
        if (!made) {
            return std::unexpected(made.error());
        }
        parts.push_back(std::move(*made));
    }
    if (!loose.empty()) {
        auto made = build_svg_part(default_name + "-loose", loose, imported.paths, false);
        if (!made) {
            return std::unexpected(made.error());
        }
        parts.push_back(std::move(*made));
    }
    return parts;
}

// Maps a contour from the face's own plane to world XY. The path is flat at Z 0; its height goes
// into `levels`, and also as text into the attributes.
CamResult<void> add_step_contour_path(const lib_polygon::Polygon& contour,
                                      const lib_step::PlanarFace& face, std::string_view role,
                                      std::vector<BasePath>& paths,
                                      std::unordered_map<lib_base::Uuid, double>& levels) {
    const path::AttributeMap attributes = {
        {"step:levelZ", gcode::number_to_text(face.origin.z)},
        {"step:role", std::string(role)},
    };
    auto made = BasePath::from_polygon(contour, std::string(role), &attributes);
    if (!made) {
        return std::unexpected(made.error());
    }
    // A contour that yields no path is not an error: nothing is added to `paths` or `levels`.
    if (!made->has_value()) {
        return {};
    }
    const BasePath& planar = **made;

    const lib_step::Vec3& o = face.origin;
    const lib_step::Vec3& x = face.x_axis;
    const lib_step::Vec3& n = face.normal;
    // Y = N × X; only the XY components of both axes reach the world.
    const double yx = n.y * x.z - n.z * x.y;
    const double yy = n.z * x.x - n.x * x.z;
    // A negative determinant means the face is seen from behind. With normal (0, 0, -1) and X axis
    // (1, 0, 0), yx is 0 and yy is -1, so the determinant is -1 and the point (2, 3) lands at (2,
    // -3) from the origin.
    const bool mirrored = x.x * yy - x.y * yx < 0.0;
    const auto to_world = [&](const Point3D& p) {
        return Point3D{o.x + p.x * x.x + p.y * yx, o.y + p.x * x.y + p.y * yy, 0.0};
    };

    SegmentList mapped;
    mapped.reserve(planar.segment_span().size());
    for (const PathSegment& s : planar.segment_span()) {
        const Point3D start = to_world(s.start);
        const Point3D end = to_world(s.end);
        if (s.is_arc()) {
            // Mirroring reverses the turn, so the direction flips with it; otherwise the arc would
            // bulge to the other side of its chord.
            const bool clockwise = (s.sweep < 0.0) != mirrored;
            mapped.push_back(
                PathSegment::arc_from_end_points(start, end, to_world(s.center), clockwise));
        } else {
            mapped.push_back(PathSegment::line(start, end));
        }
    }
    // The mapped path keeps the id, name, attributes and closed flag of the planar one; only the
    // segments are new.
    BasePath world(planar.id(), planar.name(),
                   std::make_shared<const SegmentList>(std::move(mapped)), planar.attributes(),
                   planar.closed());
    // Stored before the move below, while `world` still holds its id.
    levels[world.id()] = o.z;
    paths.push_back(std::move(world));
    return {};
}

}  // namespace rid_uri::loader
