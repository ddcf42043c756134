#pragma once
// A project's setup on the wire, declared once: the members of the project
// record after its summary's keys (GET /projects/{id}, the project state,
// the setup events), the records they hold (the optimisation settings, the
// two-sided setup, a waste area, a keep-out) and the values each takes. A
// setup route's body carries its member under the record's key (PUT
// .../setup/clearance takes {"clearance": ...}), and the setup event names
// the member by it, so the routes' readers take their keys from here too.
// Each table is a template of the struct, as field.hpp describes.

#include <array>
#include <string_view>
#include <tuple>

#include "velloran_wire/field.hpp"
#include "velloran_wire/machine.hpp"

namespace velloran_wire {

// An angle in degrees: within ±kMaxAngle (ten turns).
inline constexpr double kMaxAngle = 3600;

inline constexpr std::array<std::string_view, 2> kZDatumWords{"STOCK_TOP", "SPOILBOARD"};
inline constexpr std::array<std::string_view, 6> kWorkOffsetWords{"G54", "G55", "G56",
                                                                  "G57", "G58", "G59"};
inline constexpr std::array<std::string_view, 2> kTurnWords{"END_FOR_END", "SIDE_OVER_SIDE"};
inline constexpr std::array<std::string_view, 2> kWasteSideWords{"INSIDE", "OUTSIDE"};
inline constexpr std::array<std::string_view, 3> kKeepOutShapeWords{"RECTANGLE", "CIRCLE", "PATH"};
inline constexpr std::array<std::string_view, 2> kKeepOutFrameWords{"WORK", "MACHINE"};

// The optimisation settings (the project record's `optimization`, the body
// of PUT .../setup/optimization, where every member may be left out). The
// bounds are the body's: the tolerances and lengths within ±kMaxLength,
// the angle within ±kMaxAngle, the voxel size never negative.
template <class O>
constexpr auto optimization_fields() {
    using enum Kind;
    constexpr Range length{-kMaxLength, kMaxLength};
    return std::tuple{
        field(&O::cross_operation_ordering_enabled, {"cross_operation_ordering_enabled", Boolean}),
        field(&O::collinear_tolerance, {"collinear_tolerance", Number, false, length}),
        field(&O::arc_fit_xy_tolerance, {"arc_fit_xy_tolerance", Number, false, length}),
        field(&O::arc_fit_z_tolerance, {"arc_fit_z_tolerance", Number, false, length}),
        field(&O::arc_fit_min_arc_length, {"arc_fit_min_arc_length", Number, false, length}),
        field(&O::arc_fit_min_arc_angle,
              {"arc_fit_min_arc_angle", Number, false, {-kMaxAngle, kMaxAngle}}),
        field(&O::voxel_resolution, {"voxel_resolution", Number, false, {0.0, kMaxLength}}),
        field(&O::auto_voxel_resolution, {"auto_voxel_resolution", Boolean}),
    };
}

// The older key of `arc_fit_z_tolerance`, still read (never written).
inline constexpr std::string_view kArcFitZToleranceAlias = "arc_fit_ztolerance";

template <class T>
constexpr auto two_sided_fields() {
    using enum Kind;
    return std::tuple{
        field(&T::turn, {"turn", String, false, {.words = kTurnWords}}),
        field(&T::pins, {"pins", Array, false, {.schema = "Vec2", .items = Object}}),
        field(&T::hole_diameter, {"hole_diameter", Number}),
        field(&T::pitch, {"pitch", Number}),
    };
}

// A waste area: its end depth a length (±kMaxLength).
template <class W>
constexpr auto waste_area_fields() {
    using enum Kind;
    return std::tuple{
        field(&W::path_ids, {"path_ids", Array}),
        field(&W::end_depth, {"end_depth", Number, false, {-kMaxLength, kMaxLength}}),
        field(&W::side, {"side", String, false, {.words = kWasteSideWords}}),
    };
}

// A keep-out: its corners, centre, bottom and top lengths (±kMaxLength), its
// radius and margin distances ([0, kMaxLength]).
template <class K>
constexpr auto keep_out_fields() {
    using enum Kind;
    constexpr Range length{-kMaxLength, kMaxLength};
    constexpr Range distance{0.0, kMaxLength};
    return std::tuple{
        field(&K::id, {"id", String}),
        field(&K::name, {"name", String}),
        field(&K::shape, {"shape", String, false, {.words = kKeepOutShapeWords}}),
        field(&K::x0, {"x0", Number, false, length}),
        field(&K::y0, {"y0", Number, false, length}),
        field(&K::x1, {"x1", Number, false, length}),
        field(&K::y1, {"y1", Number, false, length}),
        field(&K::radius, {"radius", Number, false, distance}),
        field(&K::path_id, {"path_id", String, true}),
        field(&K::bottom, {"bottom", Number, false, length}),
        field(&K::top, {"top", Number, false, length}),
        field(&K::margin, {"margin", Number, false, distance}),
        field(&K::frame, {"frame", String, false, {.words = kKeepOutFrameWords}}),
    };
}

// The project record's setup members, after the summary's keys, in the
// order the record writes them. A text of a word set the API document
// names (`z_datum`, a work offset) gives that schema beside its words. The
// bounds are those of the setup routes' bodies.
template <class P>
constexpr auto project_setup_fields() {
    using enum Kind;
    constexpr Range distance{0.0, kMaxLength};
    return std::tuple{
        field(&P::machine_id, {"machine_id", String, true}),
        field(&P::material, {"material", String}),
        field(&P::stock, {"stock", Object, false, {.schema = "Vec3"}}),
        field(&P::xy_zero, {"xy_zero", Object, false, {.schema = "Vec2"}}),
        field(&P::clearance, {"clearance", Number, false, distance}),
        field(&P::safe_z, {"safe_z", Number, false, distance}),
        field(&P::skim_lifts, {"skim_lifts", Boolean}),
        field(&P::notes, {"notes", String, true}),
        field(&P::entry_strategy, {"entry_strategy", Object, true, {.schema = "EntryStrategy"}}),
        field(&P::optimization, {"optimization", Object, false, {.schema = "OptimizationConfig"}}),
        field(&P::z_datum, {"z_datum", String, false, {.words = kZDatumWords, .schema = "ZDatum"}}),
        field(&P::work_offset,
              {"work_offset", String, true, {.words = kWorkOffsetWords, .schema = "WorkOffset"}}),
        field(&P::back_work_offset, {"back_work_offset",
                                     String,
                                     true,
                                     {.words = kWorkOffsetWords, .schema = "WorkOffset"}}),
        field(&P::two_sided, {"two_sided", Object, true, {.schema = "TwoSided"}}),
        field(&P::waste_areas,
              {"waste_areas", Array, false, {.schema = "WasteArea", .items = Object}}),
        field(&P::keep_outs, {"keep_outs", Array, false, {.schema = "KeepOut", .items = Object}}),
    };
}

// The declaration of the setup member `Member` holds:
// setup_field<&ProjectDto::safe_z>().name is "safe_z".
template <auto Member>
consteval FieldInfo setup_field() {
    using R = typename MemberClass<decltype(Member)>::type;
    return find_field<Member>(project_setup_fields<R>());
}

template <auto Member>
consteval FieldInfo optimization_field() {
    using R = typename MemberClass<decltype(Member)>::type;
    return find_field<Member>(optimization_fields<R>());
}

template <auto Member>
consteval FieldInfo keep_out_field() {
    using R = typename MemberClass<decltype(Member)>::type;
    return find_field<Member>(keep_out_fields<R>());
}

}  // namespace velloran_wire
