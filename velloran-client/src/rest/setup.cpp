#include "velloran_client/rest/setup.hpp"

#include <utility>

#include "velloran_client/rest/bodies.hpp"
#include "velloran_client/rest/write.hpp"

namespace velloran_client::rest {

using records::JsonValue;

ClientResult<uint64_t> put_project_setup(const ProjectScope& scope, std::string_view section,
                                         const JsonValue& body) {
    std::string path = "/projects/";
    path.append(scope.project_id).append("/setup/").append(section);
    return send_project_write(scope, "PUT", path, body);
}

ClientResult<uint64_t> set_machine(const ProjectScope& scope, std::string_view machine_id) {
    return put_project_setup(scope, "machine", object_with("machine_id", std::string(machine_id)));
}

ClientResult<uint64_t> set_starting_machine(const ProjectScope& scope,
                                            std::string_view machine_id) {
    JsonValue body = object_with("machine_id", std::string(machine_id));
    body["initial"] = true;
    return put_project_setup(scope, "machine", body);
}

ClientResult<uint64_t> set_material(const ProjectScope& scope,
                                    const std::optional<std::string>& material) {
    return put_project_setup(scope, "material", object_with("material", optional_value(material)));
}

ClientResult<uint64_t> set_stock(const ProjectScope& scope, const records::Vec3& size) {
    return put_project_setup(scope, "stock", vec3_value(size));
}

ClientResult<uint64_t> set_xy_zero(const ProjectScope& scope, double x, double y) {
    JsonValue body = JsonValue::object();
    body["x"] = x;
    body["y"] = y;
    return put_project_setup(scope, "xy-zero", body);
}

ClientResult<uint64_t> set_clearance(const ProjectScope& scope, double clearance) {
    return put_project_setup(scope, "clearance", object_with("clearance", clearance));
}

ClientResult<uint64_t> set_safe_z(const ProjectScope& scope, double safe_z) {
    return put_project_setup(scope, "safe-z", object_with("safe_z", safe_z));
}

ClientResult<uint64_t> set_skim_lifts(const ProjectScope& scope, bool skim_lifts) {
    return put_project_setup(scope, "skim-lifts", object_with("skim_lifts", skim_lifts));
}

ClientResult<uint64_t> set_work_offset(const ProjectScope& scope,
                                       const std::optional<std::string>& offset) {
    return put_project_setup(scope, "work-offset",
                             object_with("work_offset", optional_value(offset)));
}

ClientResult<uint64_t> set_back_work_offset(const ProjectScope& scope,
                                            const std::optional<std::string>& offset) {
    return put_project_setup(scope, "back-work-offset",
                             object_with("back_work_offset", optional_value(offset)));
}

ClientResult<uint64_t> set_two_sided(const ProjectScope& scope, const JsonValue& two_sided) {
    return put_project_setup(scope, "two-sided", object_with("two_sided", two_sided));
}

ClientResult<uint64_t> set_keep_outs(const ProjectScope& scope,
                                     const std::vector<records::KeepOutDto>& keep_outs) {
    JsonValue list = JsonValue::array();
    for (const records::KeepOutDto& keep_out : keep_outs) {
        list.push_back(keep_out_value(keep_out));
    }
    return put_project_setup(scope, "keep-outs", object_with("keep_outs", std::move(list)));
}

ClientResult<uint64_t> set_waste_areas(const ProjectScope& scope,
                                       const std::vector<records::WasteAreaDto>& waste_areas) {
    JsonValue list = JsonValue::array();
    for (const records::WasteAreaDto& area : waste_areas) {
        list.push_back(waste_area_value(area));
    }
    return put_project_setup(scope, "waste-areas", object_with("waste_areas", std::move(list)));
}

ClientResult<uint64_t> set_notes(const ProjectScope& scope,
                                 const std::optional<std::string>& notes) {
    return put_project_setup(scope, "notes", object_with("notes", optional_value(notes)));
}

ClientResult<uint64_t> rename_project(const ProjectScope& scope, std::string_view name) {
    return put_project_setup(scope, "name", object_with("name", std::string(name)));
}

ClientResult<uint64_t> set_project_entry_strategy(const ProjectScope& scope,
                                                  const records::EntryStrategyDto& strategy) {
    return put_project_setup(scope, "entry-strategy",
                             object_with("strategy", entry_strategy_value(strategy)));
}

ClientResult<uint64_t> set_optimization(const ProjectScope& scope,
                                        const records::OptimizationConfigDto& config) {
    return put_project_setup(scope, "optimization", optimization_value(config));
}

JsonValue keep_out_value(const records::KeepOutDto& k) {
    JsonValue out = JsonValue::object();
    out["id"] = k.id;
    out["name"] = k.name;
    out["shape"] = k.shape;
    out["x0"] = k.x0;
    out["y0"] = k.y0;
    out["x1"] = k.x1;
    out["y1"] = k.y1;
    out["radius"] = k.radius;
    out["path_id"] = optional_value(k.path_id);
    out["bottom"] = k.bottom;
    out["top"] = k.top;
    out["margin"] = k.margin;
    out["frame"] = k.frame;
    return out;
}

JsonValue waste_area_value(const records::WasteAreaDto& area) {
    JsonValue ids = JsonValue::array();
    for (const std::string& id : area.path_ids) {
        ids.push_back(id);
    }
    JsonValue out = JsonValue::object();
    out["path_ids"] = std::move(ids);
    out["end_depth"] = area.end_depth;
    out["side"] = area.side;
    return out;
}

JsonValue optimization_value(const records::OptimizationConfigDto& c) {
    JsonValue out = JsonValue::object();
    out["cross_operation_ordering_enabled"] = c.cross_operation_ordering_enabled;
    out["collinear_tolerance"] = c.collinear_tolerance;
    out["arc_fit_xy_tolerance"] = c.arc_fit_xy_tolerance;
    out["arc_fit_z_tolerance"] = c.arc_fit_z_tolerance;
    out["arc_fit_min_arc_length"] = c.arc_fit_min_arc_length;
    out["arc_fit_min_arc_angle"] = c.arc_fit_min_arc_angle;
    out["voxel_resolution"] = c.voxel_resolution;
    out["auto_voxel_resolution"] = c.auto_voxel_resolution;
    return out;
}

const records::RecordSpec& record_spec(std::type_identity<SaveResponse>) {
    static constexpr records::FieldSpec kFields[] = {
        records::field<&SaveResponse::path>("path"),
        records::field<&SaveResponse::revision>("revision"),
    };
    static constexpr records::RecordSpec kSpec{"SaveResponse", "struct SaveResponse", kFields};
    return kSpec;
}

ClientResult<SaveResponse> post_save_project(const ApiClient& client, std::string_view project_id,
                                             const std::optional<std::string>& target,
                                             bool overwrite) {
    std::optional<JsonValue> body;
    if (target) {
        body = JsonValue::object();
        (*body)["path"] = *target;
        (*body)["overwrite"] = overwrite;
    }
    auto request =
        new_write_request(client, "POST", "/projects/" + std::string(project_id) + ":save", body);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    auto response = send_with_retries(client, *request);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_record_answer<SaveResponse>(*response);
}

ClientResult<uint64_t> save_project_and_wait(const ProjectScope& scope,
                                             const std::optional<std::string>& target) {
    auto saved = post_save_project(scope.client, scope.project_id, target, true);
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    return finish_project_write(scope, saved->revision);
}

}  // namespace velloran_client::rest
