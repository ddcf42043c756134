#include "velloran_ui_app/canvas/regions.hpp"

#include <utility>

#include "lib_base/log.hpp"
#include "velloran_ui_app/canvas/debug.hpp"
#include "velloran_ui_app/canvas/fetch.hpp"
#include "velloran_ui_app/canvas/records.hpp"
#include "velloran_ui_session/compare.hpp"

namespace velloran_ui_app::canvas::generated {

using velloran_ui_session::json_equal;

namespace {

bool same_presets(const std::vector<records::ToolPresetDto>& a,
                  const std::vector<records::ToolPresetDto>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].tool_id != b[i].tool_id ||
            !json_equal(a[i].properties, b[i].properties) ||
            a[i].meta.is_default != b[i].meta.is_default ||
            a[i].meta.is_user_modified != b[i].meta.is_user_modified)
            return false;
    }
    return true;
}

// Whether the operation names a part of `changed` through its paths.
bool names_changed_part(const records::OperationDto& operation,
                        const std::set<std::string>& changed) {
    if (operation.edge && changed.contains(operation.edge->part_id))
        return true;
    for (const records::PathRefDto& island : operation.islands) {
        if (changed.contains(island.part_id))
            return true;
    }
    if (operation.matched_paths) {
        for (const records::PathRefDto& path : *operation.matched_paths) {
            if (changed.contains(path.part_id))
                return true;
        }
    }
    return false;
}

// The ids of the parts added, removed or changed since the cache's copy.
std::set<std::string> changed_parts(const RegionCache& cache,
                                    const std::vector<records::PartStateDto>& parts) {
    std::set<std::string> changed;
    for (const auto& [id, part] : cache.parts)
        changed.insert(id);
    for (const records::PartStateDto& part : parts) {
        const auto cached = cache.parts.find(part.part.id);
        if (cached != cache.parts.end() && cached->second == part) {
            changed.erase(part.part.id);
        } else {
            changed.insert(part.part.id);
        }
    }
    return changed;
}

}  // namespace

RegionKey region_key_of(const records::OperationDto& operation) {
    return RegionKey{operation.type,          operation.edge,
                     operation.islands,       operation.properties,
                     operation.resolved,      operation.tool_preset_id,
                     operation.tabs,          operation.selector,
                     operation.matched_paths, operation.surface_attached};
}

bool same_region_key(const RegionKey& a, const RegionKey& b) {
    return a.type == b.type && a.edge == b.edge && a.islands == b.islands &&
           json_equal(a.properties, b.properties) && json_equal(a.resolved, b.resolved) &&
           a.tool_preset_id == b.tool_preset_id && a.tabs == b.tabs && a.selector == b.selector &&
           a.matched_paths == b.matched_paths && a.surface_attached == b.surface_attached;
}

RegionMap refresh_operation_regions(RegionCache& cache, const GeneratedLayerJob& job,
                                    const std::unordered_set<std::string>& enabled,
                                    const velloran_ui_session::handle::SessionHandle& session,
                                    const std::optional<std::string>& debug_filter) {
    if (job.project_id != cache.project_id || !same_presets(job.tool_presets, cache.tool_presets)) {
        cache.project_id = job.project_id;
        cache.tool_presets = job.tool_presets;
        cache.parts.clear();
        cache.entries.clear();
    }
    const std::set<std::string> changed = changed_parts(cache, job.parts);

    RegionMap result;
    for (const records::OperationDto& operation : job.operations) {
        if (!enabled.contains(operation.id) || operation.type == "group")
            continue;
        RegionKey key = region_key_of(operation);
        const auto cached = cache.entries.find(operation.id);
        const bool reuse =
            cached != cache.entries.end() && same_region_key(cached->second.key, key) &&
            (changed.empty() || (!operation.selector && !names_changed_part(operation, changed)));
        if (!reuse) {
            std::optional<std::vector<records::PolygonDto>> region;
            if (auto answer = operation_region(session, operation.id); !answer) {
                lib_base::log::debug(kGeneratedTarget, "no cut area for {}: {}", operation.id,
                                     answer.error());
            } else if (*answer) {
                region = std::move((*answer)->polygons);
                if (debug_filter)
                    debug::dump_region(*debug_filter, operation, *region);
            }
            cache.entries.insert_or_assign(operation.id,
                                           RegionEntry{std::move(key), std::move(region)});
        }
        const RegionEntry& entry = cache.entries.at(operation.id);
        if (entry.region)
            result.emplace(operation.id, *entry.region);
    }

    std::set<std::string> job_ids;
    for (const records::OperationDto& operation : job.operations)
        job_ids.insert(operation.id);
    std::erase_if(cache.entries, [&](const auto& entry) { return !job_ids.contains(entry.first); });

    cache.parts.clear();
    for (const records::PartStateDto& part : job.parts)
        cache.parts.insert_or_assign(part.part.id, part);
    return result;
}

}  // namespace velloran_ui_app::canvas::generated
