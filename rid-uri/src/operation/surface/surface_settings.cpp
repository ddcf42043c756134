#include "rid_uri/operation/surface/surface_settings.hpp"

#include <string>
#include <utility>

#include "lib_base/number_text.hpp"
#include "operation/settings_support.hpp"

namespace rid_uri::operation {
namespace {

using property::PropertyDescriptor;
using property::PropertyValue;

constexpr std::string_view kTranslateZHelp =
    "Shift (mm) of the imported surface from the Z its file gives it, with Z 0 at the stock top; "
    "negative moves it down into the material";

CamError out_of_range(std::string_view key, std::string_view rule, double value) {
    return CamError::invalid_argument(std::string(key) + std::string(rule) + ", got " +
                                      lib_base::format_short(value));
}

[[nodiscard]] CamResult<void> set_translate_z(SurfaceRecord& surface, std::string_view key,
                                              const property::OptionalValue& value,
                                              const property::PropertyChangeSupport& events) {
    auto z = property::parse_required_number(key, value);
    if (!z) {
        return std::unexpected(z.error());
    }
    // The shift sits with the surface, under the surface's own lock.
    const double old = surface.set_translate_z(*z);
    events.fire_f64_change(key, old, *z);
    return {};
}

// A required number of a record with its range test; fires the key's event.
template <typename Record, typename Test>
[[nodiscard]] CamResult<void> set_checked(std::mutex& mutex, Record& record, double Record::*field,
                                          std::string_view key,
                                          const property::OptionalValue& value,
                                          const property::PropertyChangeSupport& events,
                                          Test within, std::string_view rule) {
    const auto checked = [&](std::string_view k,
                             const property::OptionalValue& v) -> CamResult<double> {
        auto number = property::parse_required_number(k, v);
        if (number && !within(*number)) {
            return std::unexpected(out_of_range(k, rule, *number));
        }
        return number;
    };
    return settings::store(
        mutex, record.*field, key, value, checked,
        [&](std::string_view k, double a, double b) { events.fire_f64_change(k, a, b); });
}

bool positive(double v) {
    return v > 0.0;
}
bool not_negative(double v) {
    return v >= 0.0;
}

}  // namespace

SurfaceState SurfaceRecord::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void SurfaceRecord::replace(SurfaceState state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
}

double SurfaceRecord::set_translate_z(double value) {
    std::lock_guard lock(mutex_);
    return std::exchange(state_.translate_z, value);
}

void SurfaceRecord::set_surface(std::shared_ptr<const lib_mesh::Heightfield> surface,
                                const SurfaceBounds& bounds,
                                std::shared_ptr<const std::vector<std::string>> warnings) {
    std::shared_ptr<const lib_mesh::Heightfield> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(state_.surface, std::move(surface));
        state_.bounds = bounds;
        state_.mesh_warnings = std::move(warnings);
    }
    // The old height field goes after the lock, when this was its last share.
}

void SurfaceRecord::clear_surface() {
    std::shared_ptr<const lib_mesh::Heightfield> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(state_.surface, nullptr);
        state_.bounds.reset();
        state_.mesh_warnings.reset();
    }
}

void SurfaceRecord::set_source(std::shared_ptr<const SurfaceSource> source) {
    std::shared_ptr<const SurfaceSource> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(state_.source, std::move(source));
    }
}

// ---- finish ----

FinishState SurfaceFinishSettings::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void SurfaceFinishSettings::copy_from(const SurfaceFinishSettings& source) {
    if (&source == this) {
        return;
    }
    surface_.replace(source.surface_.snapshot());
    std::scoped_lock lock(source.mutex_, mutex_);
    state_ = source.state_;
}

property::OptionalValue SurfaceFinishSettings::get(std::string_view key) const {
    if (key == "translateZ") {
        return PropertyValue::of_double(surface_.snapshot().translate_z);
    }
    const FinishState s = state();
    if (key == "sampleStep") {
        return PropertyValue::of_double(s.sample_step);
    }
    if (key == "scanAlongX") {
        return PropertyValue::of_bool(s.scan_along_x);
    }
    if (key == "steepAngleThreshold") {
        return PropertyValue::of_double(s.steep_angle_threshold);
    }
    if (key == "scallopHeight") {
        return PropertyValue::of_double(s.scallop_height);
    }
    return std::nullopt;
}

CamResult<void> SurfaceFinishSettings::set(std::string_view key, property::OptionalValue value) {
    if (key == "translateZ") {
        return set_translate_z(surface_, key, value, events_);
    }
    if (key == "sampleStep") {
        return set_checked(mutex_, state_, &FinishState::sample_step, key, value, events_, positive,
                           " must be positive");
    }
    if (key == "steepAngleThreshold") {
        return set_checked(
            mutex_, state_, &FinishState::steep_angle_threshold, key, value, events_,
            [](double v) { return v > 0.0 && v <= 90.0; }, " must be in (0, 90]");
    }
    if (key == "scallopHeight") {
        return set_checked(mutex_, state_, &FinishState::scallop_height, key, value, events_,
                           not_negative, " must be >= 0");
    }
    if (key == "scanAlongX") {
        return settings::store_required_boolean(mutex_, state_.scan_along_x, key, value, events_);
    }
    return std::unexpected(settings::unknown_key(key));
}

std::vector<PropertyDescriptor> SurfaceFinishSettings::own_descriptors() {
    return {
        PropertyDescriptor("translateZ", "double", "mm", PropertyValue::of_double(0.0),
                           kTranslateZHelp),
        PropertyDescriptor("sampleStep", "double", "mm", PropertyValue::of_double(0.5),
                           "Surface sampling spacing (mm); finer = tighter"),
        PropertyDescriptor("scanAlongX", "bool", std::nullopt, PropertyValue::of_bool(true),
                           "Raster scan lines run along X (stepping over in Y); false runs them "
                           "along Y"),
        PropertyDescriptor("steepAngleThreshold", "double", "deg", PropertyValue::of_double(45.0),
                           "Slope angle above which a wall is finished by waterline instead of "
                           "raster"),
        PropertyDescriptor("scallopHeight", "double", "mm", PropertyValue::of_double(0.0),
                           "Target waterline cusp height (mm); when >0 it drives level spacing "
                           "instead of depth-of-cut"),
    };
}

// ---- roughing ----

RoughingState SurfaceRoughingSettings::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void SurfaceRoughingSettings::copy_from(const SurfaceRoughingSettings& source) {
    if (&source == this) {
        return;
    }
    surface_.replace(source.surface_.snapshot());
    std::scoped_lock lock(source.mutex_, mutex_);
    state_ = source.state_;
}

property::OptionalValue SurfaceRoughingSettings::get(std::string_view key) const {
    if (key == "translateZ") {
        return PropertyValue::of_double(surface_.snapshot().translate_z);
    }
    const RoughingState s = state();
    if (key == "finishAllowance") {
        return PropertyValue::of_double(s.finish_allowance);
    }
    if (key == "sliceStep") {
        return PropertyValue::of_double(s.slice_step);
    }
    return std::nullopt;
}

CamResult<void> SurfaceRoughingSettings::set(std::string_view key, property::OptionalValue value) {
    if (key == "translateZ") {
        return set_translate_z(surface_, key, value, events_);
    }
    if (key == "finishAllowance") {
        return set_checked(mutex_, state_, &RoughingState::finish_allowance, key, value, events_,
                           not_negative, " must be >= 0");
    }
    if (key == "sliceStep") {
        return set_checked(mutex_, state_, &RoughingState::slice_step, key, value, events_,
                           positive, " must be positive");
    }
    return std::unexpected(settings::unknown_key(key));
}

std::vector<PropertyDescriptor> SurfaceRoughingSettings::own_descriptors() {
    return {
        PropertyDescriptor("translateZ", "double", "mm", PropertyValue::of_double(0.0),
                           kTranslateZHelp),
        PropertyDescriptor("finishAllowance", "double", "mm", PropertyValue::of_double(0.5),
                           "Material (mm) left around the model for a finishing pass"),
        PropertyDescriptor("sliceStep", "double", "mm", PropertyValue::of_double(0.5),
                           "Cross-section sampling spacing (mm); finer = tighter"),
    };
}

}  // namespace rid_uri::operation
