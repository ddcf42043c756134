#include "velloran_ui_app/controllers/library/preset_editor.hpp"

#include <utility>

#include "lib_base/unicode.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

constexpr std::string_view kNameEmpty = "Name cannot be empty";
constexpr std::string_view kLaserSpeedMissing =
    "Cutting speed (mm/min) is required for a laser preset.";

// Each read stores its value and keeps the first failure's message; once a
// read has failed the later ones are skipped, so the message is the first.
class Reader {
  public:
    void number(const std::string& text, std::optional<double>& out) {
        if (failed())
            return;
        auto value = parse_optional_number(text);
        if (!value)
            message_ = std::move(value.error());
        else
            out = *value;
    }
    void whole_number(const std::string& text, std::optional<int32_t>& out) {
        if (failed())
            return;
        auto value = parse_optional_whole_number(text);
        if (!value)
            message_ = std::move(value.error());
        else
            out = *value;
    }
    bool failed() const { return message_.has_value(); }
    std::string take_message() { return std::move(*message_); }

  private:
    std::optional<std::string> message_;
};

FormResult<PresetRecord> laser_record(const PresetFormTexts& t, PresetRecord base) {
    std::optional<double> cut_depth;
    std::optional<double> speed;
    std::optional<int32_t> power;
    std::optional<double> z_step;
    Reader read;
    read.number(t.cut_depth, cut_depth);
    read.number(t.laser_feed, speed);
    read.whole_number(t.laser_power, power);
    read.number(t.z_step, z_step);
    if (read.failed())
        return std::unexpected(read.take_message());
    if (!speed)
        return std::unexpected(std::string(kLaserSpeedMissing));
    PresetRecord record = PresetRecord::laser(std::move(base.tool_id), std::move(base.name),
                                              std::move(base.materials), speed, power, t.passes,
                                              t.laser_mode, z_step);
    record.cut_depth_per_pass = cut_depth;
    return record;
}

FormResult<PresetRecord> cutting_record(const PresetFormTexts& t, PresetRecord record) {
    records::PresetEntryStrategy entry{.type = t.entry, .ramp_angle = std::nullopt};
    Reader read;
    read.number(t.h_feed, record.h_feed_rate);
    read.number(t.v_feed, record.v_feed_rate);
    read.number(t.depth_of_cut, record.depth_of_cut);
    read.number(t.stepover, record.stepover);
    record.direction = t.direction;
    read.number(t.ramp_angle, entry.ramp_angle);
    record.entry_strategy = std::move(entry);
    read.number(t.finish_pass, record.finish_pass);
    record.spring_pass = t.spring_pass;
    record.clear_shoulders = t.clear_shoulders;
    record.coolant = t.coolant;
    read.number(t.chipload, record.chipload);
    record.use_chipload_feed = t.use_chipload_feed;
    if (!read.failed()) {
        auto bridges = parse_optional_number_triple(t.bridge_x, t.bridge_y, t.bridge_xy);
        if (!bridges)
            return std::unexpected(std::move(bridges.error()));
        record.min_bridge_x = (*bridges)[0];
        record.min_bridge_y = (*bridges)[1];
        record.min_bridge_xy = (*bridges)[2];
    }
    const std::optional<std::string> lead_type = optional_text(t.lead_type);
    record.lead_type = lead_type ? none_as_absent(*lead_type) : std::nullopt;
    read.number(t.lead_radius, record.lead_radius);
    read.number(t.lead_length, record.lead_length);
    read.number(t.lead_overlap, record.lead_overlap);
    if (read.failed())
        return std::unexpected(read.take_message());
    record.rpm = t.rpm;
    return record;
}

}  // namespace

FormResult<PresetFormTexts> preset_form_texts(std::string_view tool_id, bool laser,
                                              const FormValues& values) {
    PresetFormTexts t;
    t.tool_id.assign(tool_id);
    t.laser = laser;
    t.name = form_text(values, "name");
    // The "Also for:" names are more of the preset's materials: they are
    // stored after the ones already listed, so the row starts empty again.
    std::string materials = form_text(values, "materials");
    materials += ',';
    materials += form_text(values, "also_materials");
    t.materials = join_material_list(split_material_list(materials));
    t.laser_feed = form_text(values, "laser_feed");
    t.laser_mode = form_text(values, "laser_mode");
    t.laser_power = form_text(values, "laser_power");
    auto passes = parse_optional_whole_number(form_text(values, "passes"));
    if (!passes)
        return std::unexpected(std::move(passes.error()));
    t.passes = *passes;
    t.z_step = form_text(values, "z_step");
    t.cut_depth = form_text(values, "cut_depth");
    t.h_feed = form_text(values, "h_feed");
    t.v_feed = form_text(values, "v_feed");
    auto rpm = parse_optional_whole_number(form_text(values, "rpm"));
    if (!rpm)
        return std::unexpected(std::move(rpm.error()));
    t.rpm = *rpm;
    t.depth_of_cut = form_text(values, "depth_of_cut");
    t.stepover = form_text(values, "stepover");
    t.direction = form_text(values, "direction");
    t.entry = form_text(values, "entry");
    t.finish_pass = form_text(values, "finish_pass");
    t.spring_pass = form_flag(form_text(values, "spring_pass"));
    t.clear_shoulders = form_flag(form_text(values, "clear_shoulders"));
    t.coolant = form_text(values, "coolant");
    t.ramp_angle = form_text(values, "ramp_angle");
    t.chipload = form_text(values, "chipload");
    t.use_chipload_feed = form_flag(form_text(values, "use_chipload_feed"));
    t.bridge_x = form_text(values, "bridge_x");
    t.bridge_y = form_text(values, "bridge_y");
    t.bridge_xy = form_text(values, "bridge_xy");
    t.lead_type = form_text(values, "lead_type");
    t.lead_radius = form_text(values, "lead_radius");
    t.lead_length = form_text(values, "lead_length");
    t.lead_overlap = form_text(values, "lead_overlap");
    return t;
}

FormResult<PresetRecord> PresetRecord::from_form(const PresetFormTexts& texts) {
    const std::string_view name = lib_base::unicode::trim_white_space(texts.name);
    if (name.empty())
        return std::unexpected(std::string(kNameEmpty));
    std::optional<std::string> materials;
    if (!lib_base::unicode::trim_white_space(texts.materials).empty())
        materials = texts.materials;
    PresetRecord base = empty(texts.tool_id, std::string(name), std::move(materials));
    return texts.laser ? laser_record(texts, std::move(base))
                       : cutting_record(texts, std::move(base));
}

}  // namespace velloran_ui_app::controllers::library
