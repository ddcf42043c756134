/*
 * Models the tools of a machine: traits per kind, checked construction, the width a tool cuts at a
 * height and the inverse of that, and a debug text. Facts that depend on the kind alone come from
 * one table, while each class supplies its own shape functions. Factories check or derive the
 * dimensions first and construct the object after that, so the shape functions rely on those
 * checks. Presets and bookkeeping sit behind two separate mutexes, and their getters hand out
 * copies. Copying a tool goes through clone_geometry for the shape and then through the public
 * setters for the rest.
 */
#include "rid_uri/tool/tool.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "rid_uri/persistence/row_reader.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "tool/tool_text.hpp"

namespace rid_uri::tool {

// Takes the full angle between two opposite sides, in degrees, and gives the tangent of half of
// it: how far one side moves outwards per unit of height. For 90 degrees that is tan(45 degrees) =
// 1, so a cone widens by 2 for each unit of height.
double half_tan(double degrees) {
    return std::tan(degrees * 0.017453292519943295 * 0.5);
}

namespace {

// Zero, negative and NaN angles all give slope 0, since none of them passes the comparison.
double slope_of(double degrees) {
    return degrees > 0.0 ? half_tan(degrees) : 0.0;
}

// Everything about a kind that does not depend on one tool's fields.
struct KindEntry {
    ToolKind kind;
    std::string_view name;
    std::string_view stored;
    ToolClass tool_class;
    bool flat_tip;
    // A drag engraver's own field decides (a spring-loaded one is constant).
    bool variable_width;
    bool dynamic_power;
};

// Lookups search by kind or by stored word, so rows may be reordered, except that kind_entry falls
// back to the first one. The stored words are what parse_stored_kind_word accepts, so changing one
// makes text written with the old word unreadable. They need not follow the name: TwistDrill is
// stored as "drill".
constexpr std::array<KindEntry, 8> kKinds = {{
    {ToolKind::FlatEndmill, "FlatEndmill", "flat_endmill", ToolClass::Spindle, true, false, false},
    {ToolKind::BallEndmill, "BallEndmill", "ball_endmill", ToolClass::Spindle, false, true, false},
    {ToolKind::BurrEndmill, "BurrEndmill", "burr_endmill", ToolClass::Spindle, true, false, false},
    {ToolKind::VBit, "VBit", "vbit", ToolClass::Spindle, true, true, false},
    {ToolKind::TaperedBallEndmill, "TaperedBallEndmill", "tapered_ball_endmill", ToolClass::Spindle,
     false, true, false},
    {ToolKind::TwistDrill, "TwistDrill", "drill", ToolClass::Spindle, false, false, false},
    {ToolKind::LaserTool, "LaserTool", "laser", ToolClass::Laser, true, false, true},
    {ToolKind::DragEngraver, "DragEngraver", "drag_engraver", ToolClass::Drag, true, true, false},
}};

// A kind with no row gets the traits of the first row, so callers can use the reference unchecked.
// kind_name and stored_kind_word return "?" in that case instead.
const KindEntry& kind_entry(ToolKind kind) {
    for (const KindEntry& e : kKinds) {
        if (e.kind == kind) {
            return e;
        }
    }
    return kKinds[0];
}

CamError positive_error(std::string_view what, double value) {
    return CamError::invalid_argument(
        fmt::format("{} must be positive, got: {}", what, lib_base::format_short(value)));
}

// The UTF-16 code units of one character.
int utf16_units(char32_t c, std::array<char16_t, 2>& out) {
    if (c < 0x10000) {
        out[0] = static_cast<char16_t>(c);
        return 1;
    }
    // Characters above U+FFFF become a surrogate pair. For U+1F600, v is 0xF600; its upper bits
    // give 0xD83D and its low ten bits 0xDE00.
    const char32_t v = c - 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (v >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    return 2;
}

// The UTF-16 form of a text; bytes that are not UTF-8 count as U+FFFD, as a
// lossy conversion would make them.
std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: a character of up to three bytes gives one unit, one of four bytes
    // gives two, and a bad byte gives one.
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const auto d = lib_base::unicode::decode_utf8(text, pos);
        char32_t c = 0xFFFD;
        // A byte that does not decode is skipped alone, so decoding resumes at the very next byte
        // and pos moves forward on every pass.
        size_t length = 1;
        if (d) {
            c = d->code_point;
            length = d->length;
        }
        std::array<char16_t, 2> units{};
        const int n = utf16_units(c, units);
        out.append(units.data(), static_cast<size_t>(n));
        pos += length;
    }
    return out;
}

}  // namespace

std::string_view machine_kind_word(ToolClass tool_class) {
    switch (tool_class) {
        case ToolClass::Spindle:
            return "spindle";
        case ToolClass::Laser:
            return "laser";
        case ToolClass::Drag:
            return "drag";
    }
    // Reached by a value that matches none of the cases.
    return "spindle";
}

std::string_view kind_name(ToolKind kind) {
    for (const KindEntry& e : kKinds) {
        if (e.kind == kind) {
            return e.name;
        }
    }
    return "?";
}

std::string_view stored_kind_word(ToolKind kind) {
    for (const KindEntry& e : kKinds) {
        if (e.kind == kind) {
            return e.stored;
        }
    }
    return "?";
}

// The match is exact, including case. An unknown word gives nullopt, and so does the "?" that
// stored_kind_word returns for an unlisted kind.
std::optional<ToolKind> parse_stored_kind_word(std::string_view word) {
    for (const KindEntry& e : kKinds) {
        if (e.stored == word) {
            return e.kind;
        }
    }
    return std::nullopt;
}

// Sorts in ascending order and keeps tools with equal numbers in their former order. The pointers
// must not be null, as each one is dereferenced.
void sort_tools_by_number(std::vector<SharedTool>& tools) {
    // Each number read once: a tool's number may change under its own lock
    // while the list is sorted.
    std::vector<std::pair<int32_t, SharedTool>> keyed;
    keyed.reserve(tools.size());
    for (SharedTool& t : tools) {
        // Read the number before the move, which leaves t null. Reading it inside the comparison
        // instead could give the sort contradictory answers, and std::stable_sort requires a
        // consistent order.
        const int32_t number = t->tool_number();
        keyed.emplace_back(number, std::move(t));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) {
        tools[i] = std::move(keyed[i].second);
    }
}

// Orders by UTF-16 code units, which differs from the byte order of UTF-8 above U+FFFF: U+1F600
// starts with 0xD83D and so comes before U+FF5E, though its UTF-8 bytes sort after. Two texts that
// differ only in which undecodable bytes they hold compare as equal.
std::strong_ordering compare_utf16(std::string_view a, std::string_view b) {
    const std::u16string ua = to_utf16(a);
    const std::u16string ub = to_utf16(b);
    return std::lexicographical_compare_three_way(ua.begin(), ua.end(), ub.begin(), ub.end());
}

// ---- dimensions ----

CamResult<EndmillDims> EndmillDims::create(double diameter, double height, double overall_height,
                                           double shank_width, int32_t flutes) {
    // `!(x > 0)` also refuses a NaN, which no real tool has.
    if (!(diameter > 0.0)) {
        return std::unexpected(positive_error("Diameter", diameter));
    }
    if (!(height > 0.0)) {
        return std::unexpected(positive_error("Height", height));
    }
    if (!(shank_width > 0.0)) {
        return std::unexpected(positive_error("Shank width", shank_width));
    }
    if (flutes < 1) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("Flute count must be at least 1, got: {}", flutes)));
    }
    // The overall height is stored without a check, so a 0 that from_row puts in for a missing
    // value is accepted.
    return EndmillDims{diameter, height, overall_height, shank_width, flutes};
}

CamResult<EndmillDims> EndmillDims::from_row(const persistence::RowReader& row, double diameter) {
    // Each read has two layers: an outer error, which is passed on, and an inner optional, which
    // is empty when the row has no value. Missing values become 0 and are left to create, which
    // refuses them for height, shank width and flutes.
    auto height = row.real("height");
    if (!height) {
        return std::unexpected(std::move(height.error()));
    }
    auto overall = row.real("overall_height");
    if (!overall) {
        return std::unexpected(std::move(overall.error()));
    }
    auto shank = row.real("shank_width");
    if (!shank) {
        return std::unexpected(std::move(shank.error()));
    }
    auto flutes = row.integer("flutes");
    if (!flutes) {
        return std::unexpected(std::move(flutes.error()));
    }
    const double h = height->value_or(0.0);
    int32_t flute_count = 0;
    // A count that does not fit stays 0 and is refused by create. A plain cast could turn it into
    // a believable number: 4294967297 would become 1.
    if (*flutes && **flutes >= std::numeric_limits<int32_t>::min() &&
        **flutes <= std::numeric_limits<int32_t>::max()) {
        flute_count = static_cast<int32_t>(**flutes);
    }
    return create(diameter, h, overall->value_or(0.0), shank->value_or(0.0), flute_count);
}

// ---- common part ----

std::vector<std::shared_ptr<ToolPreset>> Tool::presets() const {
    // The vector is copied under the lock, so callers can loop over it while another thread adds a
    // preset. The presets themselves are shared, not copied.
    std::lock_guard lock(meta_.presets_mutex_);
    return meta_.presets_;
}

// Keeps the list sorted by name in UTF-16 order, then by id. A preset whose name and id are both
// already listed takes the place of the old one; any other is inserted. A null pointer is ignored.
// The binary search relies on listed presets keeping the name and id they were inserted with.
void Tool::add_preset(std::shared_ptr<ToolPreset> preset) {
    if (!preset) {
        return;
    }
    // The old entry is released after the lock, so a preset's destructor
    // never runs under it.
    std::shared_ptr<ToolPreset> replaced;
    {
        std::lock_guard lock(meta_.presets_mutex_);
        auto& list = meta_.presets_;
        const auto less = [](const std::shared_ptr<ToolPreset>& a, const ToolPreset& b) {
            const auto by_name = compare_utf16(a->name(), b.name());
            if (by_name != 0) {
                return by_name < 0;
            }
            return a->id() < b.id();
        };
        // Finds the first entry not ordered before the new preset, which is either its match or
        // the place to insert it.
        auto it = std::lower_bound(list.begin(), list.end(), *preset, less);
        if (it != list.end() && (*it)->name() == preset->name() && (*it)->id() == preset->id()) {
            replaced = std::exchange(*it, std::move(preset));
        } else {
            list.insert(it, std::move(preset));
        }
    }
}

// This getter and the ones below copy the value out under the lock. Each call locks by itself, so
// two calls may see different states; use bookkeeping() where several fields have to agree.
std::optional<std::string> Tool::manufacturer() const {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    return meta_.bookkeeping_.manufacturer;
}

void Tool::set_manufacturer(std::optional<std::string> value) {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    meta_.bookkeeping_.manufacturer = std::move(value);
}

std::optional<std::string> Tool::part_number() const {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    return meta_.bookkeeping_.part_number;
}

void Tool::set_part_number(std::optional<std::string> value) {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    meta_.bookkeeping_.part_number = std::move(value);
}

int32_t Tool::tool_number() const {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    return meta_.bookkeeping_.tool_number;
}

void Tool::set_tool_number(int32_t value) {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    meta_.bookkeeping_.tool_number = value;
}

bool Tool::manual_tool_change() const {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    return meta_.bookkeeping_.manual_tool_change;
}

void Tool::set_manual_tool_change(bool value) {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    meta_.bookkeeping_.manual_tool_change = value;
}

std::vector<Uuid> Tool::origin_ids() const {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    return meta_.bookkeeping_.origin_ids;
}

// The search and the append share one lock, so two threads adding the same id cannot both append
// it. Ids stay in the order they were first added.
void Tool::add_origin_id(const Uuid& id) {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    auto& ids = meta_.bookkeeping_.origin_ids;
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
    }
}

std::vector<Uuid> Tool::machine_ids() const {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    return meta_.bookkeeping_.machine_ids;
}

void Tool::add_machine_id(const Uuid& id) {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    auto& ids = meta_.bookkeeping_.machine_ids;
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
    }
}

// Replaces the whole list and keeps it as given, without the duplicate check of add_machine_id. An
// empty list lifts the restriction to certain machines.
void Tool::set_machine_ids(std::vector<Uuid> ids) {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    meta_.bookkeeping_.machine_ids = std::move(ids);
}

// An empty list means every machine. The first add_machine_id therefore narrows a tool from all
// machines to that one.
bool Tool::usable_on_machine(const Uuid& machine_id) const {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    const auto& ids = meta_.bookkeeping_.machine_ids;
    return ids.empty() || std::find(ids.begin(), ids.end(), machine_id) != ids.end();
}

// A snapshot of all fields taken under a single lock, so they belong to the same moment.
Bookkeeping Tool::bookkeeping() const {
    std::lock_guard lock(meta_.bookkeeping_mutex_);
    return meta_.bookkeeping_;
}

// The copy and each of its presets get fresh ids, while names, preset fields, origin ids, machine
// ids and the other bookkeeping carry over. New preset objects are made because sharing the old
// pointers would let a change to one tool's preset show up in the other.
std::shared_ptr<Tool> Tool::duplicate() const {
    std::shared_ptr<Tool> copy = clone_geometry(Uuid::new_v4());
    for (const auto& source : presets()) {
        auto preset = ToolPreset::create(Uuid::new_v4(), source->name(), source->tool_id(), nullptr,
                                         std::nullopt);
        preset->set_fields(source->fields());
        copy->add_preset(std::move(preset));
    }
    for (const Uuid& id : origin_ids()) {
        copy->add_origin_id(id);
    }
    for (const Uuid& id : machine_ids()) {
        copy->add_machine_id(id);
    }
    copy->set_manufacturer(manufacturer());
    copy->set_part_number(part_number());
    copy->set_tool_number(tool_number());
    copy->set_manual_tool_change(manual_tool_change());
    return copy;
}

// Compares shape alone; name, id, presets and bookkeeping play no part. Doubles are compared by
// their bits, so a NaN matches an identical NaN, while 0.0 and -0.0 count as different and no
// rounding tolerance applies.
bool Tool::same_geometry(const Tool& other) const {
    const auto same = [](double a, double b) {
        return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    };
    if (other.kind_id() != kind_id() || other.tool_class() != tool_class()) {
        return false;
    }
    // The width at full cutting height serves as a common measure of diameter, since not every
    // kind stores one: a laser answers with its spot size, a drag engraver with its scribe or cone
    // width.
    if (!same(diameter_at(cutting_height()), other.diameter_at(other.cutting_height()))) {
        return false;
    }
    if (!same(cutting_height(), other.cutting_height()) ||
        !same(overall_height(), other.overall_height()) ||
        !same(shank_width(), other.shank_width()) || flutes() != other.flutes() ||
        !same(ball_radius(), other.ball_radius()) || !same(tip_diameter(), other.tip_diameter()) ||
        !same(angle(), other.angle())) {
        return false;
    }
    // These two fields are specific to drag engravers, so they are compared through the concrete
    // type. The scribe width counts even when neither tool is spring-loaded.
    if (const auto* drag = as<DragEngraver>()) {
        const auto* theirs = other.as<DragEngraver>();
        return theirs != nullptr && drag->spec().spring_loaded == theirs->spec().spring_loaded &&
               same(drag->spec().nominal_scribe_width, theirs->spec().nominal_scribe_width);
    }
    return true;
}

// The id breaks ties between equal names, which gives the same ordering rule that add_preset uses
// for presets.
std::strong_ordering Tool::compare(const Tool& other) const {
    const auto by_name = compare_utf16(meta_.name(), other.meta_.name());
    if (by_name != 0) {
        return by_name;
    }
    return meta_.id() <=> other.meta_.id();
}

// Works from copies of the presets and the bookkeeping, so neither mutex is held while the text is
// built. The part that depends on the kind comes last, from fmt_fields.
std::string Tool::fmt() const {
    std::string presets_text = "[";
    bool first = true;
    for (const auto& p : presets()) {
        if (!first) {
            presets_text += ", ";
        }
        first = false;
        presets_text += p->fmt();
    }
    presets_text += "]";
    const Bookkeeping b = bookkeeping();
    return fmt::format(
        "{} {{ meta: ToolMeta {{ id: {}, name: {}, presets: {}, bookkeeping: Bookkeeping {{ "
        "origin_ids: {}, machine_ids: {}, manufacturer: {}, part_number: {}, tool_number: {}, "
        "manual_tool_change: {} }} }}, {} }}",
        kind_name(), meta_.id().to_string(), debug_quoted(meta_.name()), presets_text,
        text::uuid_list(b.origin_ids), text::uuid_list(b.machine_ids),
        text::optional_text(b.manufacturer), text::optional_text(b.part_number), b.tool_number,
        b.manual_tool_change, fmt_fields());
}

ToolClass Tool::tool_class() const {
    return kind_entry(kind_id()).tool_class;
}

bool Tool::flat_tip() const {
    return kind_entry(kind_id()).flat_tip;
}

bool Tool::dynamic_power() const {
    return kind_entry(kind_id()).dynamic_power;
}

bool Tool::variable_width() const {
    return kind_entry(kind_id()).variable_width;
}

// ---- spindle kinds ----

std::string EndmillTool::fmt_dims() const {
    return fmt::format(
        "dims: EndmillDims {{ diameter: {}, height: {}, overall_height: {}, shank_width: {}, "
        "flutes: {} }}",
        lib_base::format_short(dims_.diameter), lib_base::format_short(dims_.height),
        lib_base::format_short(dims_.overall_height), lib_base::format_short(dims_.shank_width),
        dims_.flutes);
}

// Shared by the flat and the burr endmill, which differ here in nothing but the kind they carry.
// The dimensions are checked again because EndmillDims has open fields that a caller can fill
// without going through its create.
CamResult<std::shared_ptr<FlatEndmill>> FlatEndmill::create_of(ToolKind kind, Uuid id,
                                                               std::string name,
                                                               const EndmillDims& dims) {
    auto checked = EndmillDims::create(dims.diameter, dims.height, dims.overall_height,
                                       dims.shank_width, dims.flutes);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return std::shared_ptr<FlatEndmill>(new FlatEndmill(kind, id, std::move(name), *checked));
}

CamResult<std::shared_ptr<FlatEndmill>> FlatEndmill::create(Uuid id, std::string name,
                                                            const EndmillDims& dims) {
    return create_of(ToolKind::FlatEndmill, id, std::move(name), dims);
}

CamResult<std::shared_ptr<FlatEndmill>> FlatEndmill::create_burr(Uuid id, std::string name,
                                                                 const EndmillDims& dims) {
    return create_of(ToolKind::BurrEndmill, id, std::move(name), dims);
}

// Full width starts at height 0 itself, where a ball endmill still gives 0.
double FlatEndmill::diameter_at(double h) const {
    return h < 0.0 ? 0.0 : dims_.diameter;
}

// Every height cuts the same width, so the answer is the lowest height, 0, for the tool's own
// diameter and nothing for any other width. The small tolerance absorbs rounding in a computed
// width.
std::optional<double> FlatEndmill::height_for_width(double w) const {
    if (std::abs(w - dims_.diameter) < 1e-9) {
        return 0.0;
    }
    return std::nullopt;
}

TipProfile FlatEndmill::tip_profile() const {
    // In these profiles the three numbers are a half width, a side slope and a ball radius; a
    // straight tool with a flat end needs just the first.
    return {dims_.diameter / 2.0, 0.0, 0.0};
}

// Passes kind_ along, so a burr endmill is cloned as a burr. The dimensions were checked when this
// tool was made and are not checked again.
std::shared_ptr<Tool> FlatEndmill::clone_geometry(Uuid new_id) const {
    return std::shared_ptr<Tool>(new FlatEndmill(kind_, new_id, name(), dims_));
}

std::string FlatEndmill::fmt_fields() const {
    return fmt_dims();
}

CamResult<std::shared_ptr<BallEndmill>> BallEndmill::create(Uuid id, std::string name,
                                                            const EndmillDims& dims) {
    auto checked = EndmillDims::create(dims.diameter, dims.height, dims.overall_height,
                                       dims.shank_width, dims.flutes);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return std::shared_ptr<BallEndmill>(new BallEndmill(id, std::move(name), *checked));
}

double BallEndmill::diameter_at(double h) const {
    const double r = ball_radius_;
    if (h <= 0.0) {
        return 0.0;
    }
    if (h >= r) {
        return dims_.diameter;
    }
    // The chord of a circle at height h above its lowest point. With r = 5 and h = 2 this is 2 *
    // sqrt(20 - 4) = 8.
    return 2.0 * std::sqrt(2.0 * r * h - h * h);
}

std::optional<double> BallEndmill::height_for_width(double w) const {
    const double r = ball_radius_;
    if (w <= 0.0 || w > dims_.diameter) {
        return std::nullopt;
    }
    if (w == dims_.diameter) {
        return r;
    }
    // Solves the chord formula for the height: with r = 5 and w = 8 it is 5 - sqrt(25 - 16) = 2.
    // Taking the smaller root keeps the answer in the lower half of the ball.
    return r - std::sqrt(r * r - (w / 2.0) * (w / 2.0));
}

TipProfile BallEndmill::tip_profile() const {
    return {0.0, 0.0, ball_radius_};
}

std::shared_ptr<Tool> BallEndmill::clone_geometry(Uuid new_id) const {
    return std::shared_ptr<Tool>(new BallEndmill(new_id, name(), dims_));
}

std::string BallEndmill::fmt_fields() const {
    return fmt::format("{}, ball_radius: {}", fmt_dims(), lib_base::format_short(ball_radius_));
}

CamResult<std::shared_ptr<VBit>> VBit::create(Uuid id, std::string name, const EndmillDims& dims,
                                              double v_angle, double tip_diameter) {
    // The diameter in dims is ignored and derived from the tip, the height and the angle. Tip 1,
    // height 5 and angle 90 give 1 + 2 * 5 * 1 = 11. A NaN angle makes the result NaN, which
    // EndmillDims::create then refuses.
    const double diameter = tip_diameter + 2.0 * dims.height * half_tan(v_angle);
    auto checked = EndmillDims::create(diameter, dims.height, dims.overall_height, dims.shank_width,
                                       dims.flutes);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return std::shared_ptr<VBit>(new VBit(id, std::move(name), *checked, v_angle, tip_diameter));
}

double VBit::diameter_at(double h) const {
    if (h <= 0.0) {
        return tip_diameter_;
    }
    // Above the cutting height the width stays at the stored diameter, which equals what the cone
    // formula gives at the cutting height, so there is no jump.
    if (h > dims_.height) {
        return dims_.diameter;
    }
    return tip_diameter_ + 2.0 * h * half_tan(v_angle_);
}

namespace {
// The inverse of a cone's width: the height at which a cone with this tip
// and included angle reaches `w`.
std::optional<double> cone_height_for_width(double w, double tip, double angle) {
    // Tested before the angle, so a cone that does not open still answers 0 for its own tip width.
    if (std::abs(w - tip) < 1e-9) {
        return 0.0;
    }
    if (w < tip) {
        return std::nullopt;
    }
    const double t = half_tan(angle);
    // Without a positive slope no height reaches a width beyond the tip, and the division below
    // would have a zero divisor. Written this way, the test catches NaN too.
    if (!(t > 0.0)) {
        return std::nullopt;
    }
    // With tip 1 and angle 90, width 5 gives (5 - 1) / 2 = 2.
    return (w - tip) / (2.0 * t);
}
}  // namespace

// The result is not limited to the cutting height. For a bit with tip 1, angle 90 and height 5,
// width 21 gives 10, so a caller that cares has to compare the two.
std::optional<double> VBit::height_for_width(double w) const {
    return cone_height_for_width(w, tip_diameter_, v_angle_);
}

TipProfile VBit::tip_profile() const {
    return {tip_diameter_ / 2.0, slope_of(v_angle_), 0.0};
}

std::shared_ptr<Tool> VBit::clone_geometry(Uuid new_id) const {
    return std::shared_ptr<Tool>(new VBit(new_id, name(), dims_, v_angle_, tip_diameter_));
}

std::string VBit::fmt_fields() const {
    return fmt::format("{}, v_angle: {}, tip_diameter: {}", fmt_dims(),
                       lib_base::format_short(v_angle_), lib_base::format_short(tip_diameter_));
}

CamResult<std::shared_ptr<TaperedBallEndmill>> TaperedBallEndmill::create(Uuid id, std::string name,
                                                                          double tip_diameter,
                                                                          double taper_angle,
                                                                          const EndmillDims& dims) {
    // The tip is a ball of radius r, and the cone starts at height r with the tip's width. The
    // widest diameter is derived from that and the one in dims is ignored: tip 2, height 6 and
    // angle 90 give 2 + 2 * 5 * 1 = 12. A tool no higher than r has no cone and keeps the tip
    // diameter.
    const double r = tip_diameter / 2.0;
    const double diameter = dims.height <= r
                                ? tip_diameter
                                : tip_diameter + 2.0 * (dims.height - r) * half_tan(taper_angle);
    auto checked = EndmillDims::create(diameter, dims.height, dims.overall_height, dims.shank_width,
                                       dims.flutes);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return std::shared_ptr<TaperedBallEndmill>(
        new TaperedBallEndmill(id, std::move(name), *checked, r, tip_diameter, taper_angle));
}

double TaperedBallEndmill::diameter_at(double h) const {
    const double r = ball_radius_;
    if (h <= 0.0) {
        return 0.0;
    }
    if (h > dims_.height) {
        return dims_.diameter;
    }
    // Ball part up to r, cone part above. At h = r both formulas give 2r, so the width is
    // continuous where they meet.
    if (h <= r) {
        return 2.0 * std::sqrt(2.0 * r * h - h * h);
    }
    return 2.0 * r + 2.0 * (h - r) * half_tan(taper_angle_);
}

std::optional<double> TaperedBallEndmill::height_for_width(double w) const {
    const double r = ball_radius_;
    if (w <= 0.0) {
        return std::nullopt;
    }
    // Widths up to the tip diameter lie on the ball, wider ones on the cone. With tip 2 and angle
    // 90, width 12 gives 1 + (12 - 2) / 2 = 6, the reverse of the example in create.
    if (w <= tip_diameter_) {
        return r - std::sqrt(r * r - (w / 2.0) * (w / 2.0));
    }
    const double t = half_tan(taper_angle_);
    // A taper of zero never gets wider than the tip, so there is no height to return.
    if (t <= 0.0) {
        return std::nullopt;
    }
    return r + (w - 2.0 * r) / (2.0 * t);
}

TipProfile TaperedBallEndmill::tip_profile() const {
    return {tip_diameter_ / 2.0, slope_of(taper_angle_), ball_radius_};
}

std::shared_ptr<Tool> TaperedBallEndmill::clone_geometry(Uuid new_id) const {
    return std::shared_ptr<Tool>(
        new TaperedBallEndmill(new_id, name(), dims_, ball_radius_, tip_diameter_, taper_angle_));
}

std::string TaperedBallEndmill::fmt_fields() const {
    return fmt::format("{}, ball_radius: {}, tip_diameter: {}, taper_angle: {}", fmt_dims(),
                       lib_base::format_short(ball_radius_), lib_base::format_short(tip_diameter_),
                       lib_base::format_short(taper_angle_));
}

CamResult<std::shared_ptr<TwistDrill>> TwistDrill::create(Uuid id, std::string name,
                                                          const EndmillDims& dims,
                                                          double point_angle) {
    auto checked = EndmillDims::create(dims.diameter, dims.height, dims.overall_height,
                                       dims.shank_width, dims.flutes);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // A NaN fails both comparisons and is refused.
    if (!(point_angle >= 60.0 && point_angle <= 180.0)) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("A drill's point angle must be {}\u00b0 to {}\u00b0, not {}\u00b0",
                        lib_base::format_plain(60.0), lib_base::format_plain(180.0),
                        lib_base::format_plain(point_angle))));
    }
    return std::shared_ptr<TwistDrill>(new TwistDrill(id, std::move(name), *checked, point_angle));
}

// Height of the conical point, from its apex to where full width is reached: diameter 10 and angle
// 90 give 5 / 1 = 5.
double TwistDrill::point_length() const {
    return (dims_.diameter / 2.0) / half_tan(point_angle_);
}

double TwistDrill::diameter_at(double h) const {
    if (h < 0.0) {
        return 0.0;
    }
    const double length = point_length();
    if (h >= length) {
        return dims_.diameter;
    }
    // Width grows in proportion along the point: with diameter 10 and point length 5, height 2
    // gives 4.
    return h * dims_.diameter / length;
}

// The inverse along the point: with diameter 10 and point length 5, width 4 gives 2. A width over
// the diameter by up to 1e-9 is accepted and cut back to it, so the answer does not pass the point
// length. Width 0 is valid here and gives the apex, unlike for the ball kinds.
std::optional<double> TwistDrill::height_for_width(double w) const {
    if (w < 0.0 || w > dims_.diameter + 1e-9) {
        return std::nullopt;
    }
    return std::min(w, dims_.diameter) * point_length() / dims_.diameter;
}

TipProfile TwistDrill::tip_profile() const {
    return {dims_.diameter / 2.0, 0.0, 0.0};
}

std::shared_ptr<Tool> TwistDrill::clone_geometry(Uuid new_id) const {
    return std::shared_ptr<Tool>(new TwistDrill(new_id, name(), dims_, point_angle_));
}

std::string TwistDrill::fmt_fields() const {
    return fmt::format("{}, point_angle: {}", fmt_dims(), lib_base::format_short(point_angle_));
}

// ---- laser ----

std::shared_ptr<LaserTool> LaserTool::create(Uuid id, std::string name, LaserSpec spec) {
    // The spec is taken as given with no checks, which is why this factory returns a plain pointer
    // and not a CamResult.
    return std::shared_ptr<LaserTool>(new LaserTool(id, std::move(name), std::move(spec)));
}

// The same width at every height, taken from the x size of the spot alone.
double LaserTool::diameter_at(double) const {
    return spec_.spot_size_x;
}

std::optional<double> LaserTool::height_for_width(double w) const {
    if (std::abs(w - spec_.spot_size_x) < 1e-9) {
        return 0.0;
    }
    return std::nullopt;
}

TipProfile LaserTool::tip_profile() const {
    return {spec_.spot_size_x / 2.0, 0.0, 0.0};
}

std::shared_ptr<Tool> LaserTool::clone_geometry(Uuid new_id) const {
    return std::shared_ptr<Tool>(new LaserTool(new_id, name(), spec_));
}

std::string LaserTool::fmt_fields() const {
    return fmt::format(
        "spec: LaserSpec {{ model_name: {}, spot_size_x: {}, spot_size_y: {}, max_power: {}, "
        "cutting_height: {}, overall_height: {} }}",
        debug_quoted(spec_.model_name), lib_base::format_short(spec_.spot_size_x),
        lib_base::format_short(spec_.spot_size_y), spec_.max_power,
        lib_base::format_short(spec_.cutting_height), lib_base::format_short(spec_.overall_height));
}

// ---- drag engraver ----

CamResult<std::shared_ptr<DragEngraver>> DragEngraver::create(std::optional<Uuid> id,
                                                              std::string name, DragSpec spec) {
    if (!(spec.cutting_height > 0.0)) {
        return std::unexpected(positive_error("Cutting height", spec.cutting_height));
    }
    if (!(spec.shank_width > 0.0)) {
        return std::unexpected(positive_error("Shank width", spec.shank_width));
    }
    // A spring-loaded tool reports this width at every height, so it must be positive. For other
    // tools the value is not checked here.
    if (spec.spring_loaded && !(spec.nominal_scribe_width > 0.0)) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("Spring-loaded drag engraver needs a positive nominalScribeWidth, got: {}",
                        lib_base::format_short(spec.nominal_scribe_width))));
    }
    if (spec.angle < 0.0) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "Angle must be non-negative, got: {}", lib_base::format_short(spec.angle))));
    }
    // A missing overall height is not an error: zero, negative or NaN is replaced by the cutting
    // height, which has passed its check above.
    if (!(spec.overall_height > 0.0)) {
        spec.overall_height = spec.cutting_height;
    }
    // A caller without an id gets a newly generated one.
    return std::shared_ptr<DragEngraver>(
        new DragEngraver(id.value_or(Uuid::new_v4()), std::move(name), spec));
}

double DragEngraver::diameter_at(double h) const {
    if (spec_.spring_loaded) {
        return spec_.nominal_scribe_width;
    }
    if (h <= 0.0) {
        return spec_.tip_diameter;
    }
    // The cone stops widening at the cutting height. With tip 0.2, angle 90 and cutting height 3,
    // a height of 5 counts as 3 and gives 0.2 + 2 * 3 = 6.2.
    return spec_.tip_diameter + 2.0 * std::min(h, spec_.cutting_height) * half_tan(spec_.angle);
}

std::optional<double> DragEngraver::height_for_width(double w) const {
    // A fixed width has no slope to invert: its own width is reached at height 0 and any other
    // width never.
    if (spec_.spring_loaded) {
        if (std::abs(w - spec_.nominal_scribe_width) < 1e-9) {
            return 0.0;
        }
        return std::nullopt;
    }
    return cone_height_for_width(w, spec_.tip_diameter, spec_.angle);
}

TipProfile DragEngraver::tip_profile() const {
    return {spec_.tip_diameter / 2.0, slope_of(spec_.angle), 0.0};
}

std::shared_ptr<Tool> DragEngraver::clone_geometry(Uuid new_id) const {
    // spec_ already holds the overall height filled in by create, so the clone needs no second
    // pass through the checks.
    return std::shared_ptr<Tool>(new DragEngraver(new_id, name(), spec_));
}

std::string DragEngraver::fmt_fields() const {
    return fmt::format(
        "spec: DragSpec {{ spring_loaded: {}, nominal_scribe_width: {}, angle: {}, "
        "tip_diameter: {}, cutting_height: {}, overall_height: {}, shank_width: {} }}",
        spec_.spring_loaded, lib_base::format_short(spec_.nominal_scribe_width),
        lib_base::format_short(spec_.angle), lib_base::format_short(spec_.tip_diameter),
        lib_base::format_short(spec_.cutting_height), lib_base::format_short(spec_.overall_height),
        lib_base::format_short(spec_.shank_width));
}

// Memberwise, defined here once rather than in every includer.
bool operator==(const Bookkeeping&, const Bookkeeping&) = default;
// Doubles are compared with == here, so a NaN field makes a spec unequal to itself and 0.0 equals
// -0.0, the opposite of the bitwise test in same_geometry.
bool operator==(const LaserSpec&, const LaserSpec&) = default;
bool operator==(const DragSpec&, const DragSpec&) = default;

}  // namespace rid_uri::tool
