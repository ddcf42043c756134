/*
 * Builds the JSON body for a material tuning grid request from its record. Most optional values
 * are written under their key even when unset, while the feed range is left out, and the origin
 * has a writer of its own that other bodies can share.
 */
#include "velloran_client/rest/tuning_grid.hpp"

#include "velloran_client/rest/bodies.hpp"

namespace velloran_client::rest {

void write_grid_origin(records::JsonValue& body, const std::optional<records::Vec2>& origin) {
    if (!origin) {
        // The key is written in both cases, so an unset origin reaches the server as an explicit
        // null and replaces any origin already in the body.
        body["origin"] = nullptr;
        return;
    }
    records::JsonValue point = records::JsonValue::object();
    point["x"] = origin->x;
    point["y"] = origin->y;
    body["origin"] = std::move(point);
}

records::JsonValue material_tuning_grid_body(const MaterialTuningGridRequest& r) {
    records::JsonValue out = records::JsonValue::object();
    out["mode"] = r.mode;
    out["machine_id"] = r.machine_id;
    out["tool_id"] = r.tool_id;
    out["material_name"] = r.material_name;
    out["material_thickness"] = optional_value(r.material_thickness);
    out["rows"] = r.rows;
    out["cols"] = r.cols;
    // The route reads a feed range as numbers only: the bridge grid, which
    // has none, leaves both out.
    if (r.feed_min)
        out["feed_min"] = *r.feed_min;
    // Each end is tested by itself, so a request with only a minimum sends that one alone.
    if (r.feed_max)
        out["feed_max"] = *r.feed_max;
    // From here on an unset value keeps its key and goes out as null, including the single feed
    // below. Only the two range ends above are dropped.
    out["power_min"] = optional_value(r.power_min);
    out["power_max"] = optional_value(r.power_max);
    out["power"] = optional_value(r.power);
    out["passes_min"] = optional_value(r.passes_min);
    out["passes_max"] = optional_value(r.passes_max);
    out["rpm_min"] = optional_value(r.rpm_min);
    out["rpm_max"] = optional_value(r.rpm_max);
    out["rpm"] = optional_value(r.rpm);
    out["depth_of_cut_min"] = optional_value(r.depth_of_cut_min);
    out["depth_of_cut_max"] = optional_value(r.depth_of_cut_max);
    out["depth_of_cut"] = optional_value(r.depth_of_cut);
    out["pocket_depth"] = optional_value(r.pocket_depth);
    out["feed"] = optional_value(r.feed);
    out["bridge_min"] = optional_value(r.bridge_min);
    out["bridge_max"] = optional_value(r.bridge_max);
    // Adds to this same object, so the origin becomes a nested point beside the other members.
    write_grid_origin(out, r.origin);
    out["cell_size"] = optional_value(r.cell_size);
    out["cell_gap"] = optional_value(r.cell_gap);
    return out;
}

}  // namespace velloran_client::rest
