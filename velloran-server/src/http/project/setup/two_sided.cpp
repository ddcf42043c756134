// PUT /projects/{id}/setup/two-sided: the project turned end for end on two
// pins the server places on the machine's pin row, or made one-sided again.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/project/setup/setup_command.hpp"
#include "http/project/setup/setup_fields.hpp"
#include "lib_pins/pin_row.hpp"
#include "rid_uri/loader/operation_group_tree.hpp"
#include "velloran_server/core/session/operation_records.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/records/project_record.hpp"
#include "velloran_server/records/setup_builders.hpp"

namespace velloran_server::http::project::setup {

using Json = nlohmann::ordered_json;
using core::session::ProjectSession;
using core::session::ServerError;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;
namespace engine = rid_uri::project;

namespace {

// The longest stock the search for a length that clears the parts tries
// beyond the stock's own (rounded up).
constexpr int kMaxStockLengthening = 1500;

// The machine's pin row, each unset setting taken from the default row.
lib_pins::PinRow machine_pin_row(const engine::Machine& machine) {
    // Each own setting replaces the default one independently, so a machine that sets nothing gets
    // the complete default row.
    lib_pins::PinRow row = lib_pins::PinRow::default_row();
    const engine::MachinePinRow& own = machine.pin_row;
    // The list of holes is replaced as a whole, never merged, so a list that is set but empty
    // removes the default holes too.
    if (own.holes)
        row.holes = *own.holes;
    row.row_y = own.row_y.value_or(row.row_y);
    row.edge = own.edge.value_or(row.edge);
    row.diameter = own.diameter.value_or(row.diameter);
    row.fit = own.fit.value_or(row.fit);
    row.depth = own.depth.value_or(row.depth);
    row.overcut = own.overcut.value_or(row.overcut);
    return row;
}

// Used for the refusal texts alone; the placement itself works on the unrounded values.
std::string whole_mm(double value) {
    return lib_pins::format_fixed(value, 0);
}

// The pins for the project's stock, clear of its parts; else the refusal's
// message. Read under the session's read lock.
std::expected<engine::TwoSided, std::string> place_pins(const engine::Project& project) {
    const engine::Machine machine = *project.machine();
    const engine::Vec3 stock = project.stock();
    std::vector<lib_pins::PinObstacle> boxes;
    // Each part becomes a flat box given by its low corner and its size: min_x 20 and max_x 120
    // give x 20 and width 100. Height is ignored, so a part blocks a pin wherever it lies in Z.
    for (const auto& part : project.parts()) {
        const auto bounds = part->bounds();
        boxes.push_back(
            {bounds.min_x, bounds.min_y, bounds.max_x - bounds.min_x, bounds.max_y - bounds.min_y});
    }
    const lib_pins::NormalizedPinRow row = machine_pin_row(machine).sorted_holes();
    // A turn needs two pins, so fewer holes are refused here with a message of their own before
    // the general check of the row.
    if (row.holes.size() < 2)
        return std::unexpected("the machine has no pin row: it needs at least two pin holes");
    if (const auto problem = lib_pins::PinRow::check(row))
        return std::unexpected("the machine's pin row is not possible: " + *problem);
    // The drilled hole is the pin plus its fit: a 6 mm pin with a fit of 0.1 gives 6.1. This size
    // goes into the stored setting and into the edge test below.
    const double hole = row.diameter + row.fit;
    const double length = stock.x;
    const double width = stock.y;
    if (const auto half = lib_pins::pin_pair_for_stock(row, length, width, boxes)) {
        // Both pins sit at the same distance from the middle of the stock's length and share one
        // Y, so the holes swap places when the stock is turned end for end. A length of 400 and a
        // half pitch of 150 give X 50 and X 350, with a pitch of 300.
        auto placed = engine::TwoSided::create(
            engine::Turn::EndForEnd, engine::Xy{length / 2 - *half, row.edge},
            engine::Xy{length / 2 + *half, row.edge}, hole, 2 * *half);
        if (!placed)
            return std::unexpected(placed.error().message());
        return std::move(*placed);
    }
    // From here on no pair fits, and the tests narrow down why. The hole's far side must lie
    // within the width: an edge of 10 and a hole of 6.1 need 13.05 mm. The 1e-9 keeps rounding
    // from refusing a stock of exactly that width.
    if (width + 1e-9 < row.edge + hole / 2)
        return std::unexpected("the stock does not reach the pin row");
    // The same search without the parts tells a stock that is too short from one whose parts block
    // the pins. With no parts it repeats the failed search above and returns here, so boxes has at
    // least one entry below and front() is valid.
    if (!lib_pins::pin_pair_for_stock(row, length, width, {}))
        return std::unexpected(
            "the stock is too short for the innermost pin pair clear of its ends");
    // The parts are in the way: the first longer stock, the parts centred
    // in it, whose pins clear them.
    double left = boxes.front().x;
    double right = boxes.front().x + boxes.front().width;
    for (const auto& box : boxes) {
        left = std::min(left, box.x);
        right = std::max(right, box.x + box.width);
    }
    const double span = right - left;
    // Candidates are whole millimetres, so the length named in the message is the very length that
    // was tried. A stock of 300.4 tries 301, 302 and so on up to 1801.
    const double shortest = std::ceil(length);
    for (int i = 0; i <= kMaxStockLengthening; ++i) {
        const double longer = shortest + i;
        // Each try starts from a fresh copy of the boxes, so the shifts do not add up. Half the
        // added length keeps every part at its distance from the stock's middle: going from 300 to
        // 340 moves the boxes by 20.
        std::vector<lib_pins::PinObstacle> moved = boxes;
        for (auto& box : moved)
            box.x += (longer - length) / 2;
        // Lengths rise by one, so the first hit is the shortest whole length that works. It is
        // only suggested in the refusal; the project's stock is not changed.
        if (const auto half = lib_pins::pin_pair_for_stock(row, longer, width, moved))
            return std::unexpected("the pins would land in the parts, which span " +
                                   whole_mm(span) + " mm; lengthen the stock to " +
                                   whole_mm(longer) + " mm for a " + whole_mm(2 * *half) +
                                   " mm pin pitch");
    }
    return std::unexpected("the pins would land in the parts, which span " + whole_mm(span) +
                           " mm, and no pair of the machine's pin row clears them");
}

// Holds complete settings, with an empty one meaning one-sided. The pins are placed before the
// command is made, so applying it again installs the same pins and does not search anew.
class SetTwoSidedCommand final : public core::session::UndoableCommand {
  public:
    explicit SetTwoSidedCommand(std::optional<engine::TwoSided> setting)
        : new_(std::move(setting)) {}

    std::string description() const override { return "Set two-sided"; }

    std::expected<std::vector<core::ProjectEvent>, ServerError> apply(
        ProjectSession& session) override {
        // The old setting is captured on the first apply only. A flag is needed because an empty
        // old_ is also a valid state, that of a project that was one-sided before.
        if (!taken_) {
            old_ = session.project()->two_sided();
            taken_ = true;
        }
        return put(session, new_);
    }

    std::expected<std::vector<core::ProjectEvent>, ServerError> revert(
        ProjectSession& session) override {
        return put(session, old_);
    }

  private:
    // Shared by apply and revert, which differ only in the setting they pass, so both directions
    // report the same kinds of change.
    static std::expected<std::vector<core::ProjectEvent>, ServerError> put(
        ProjectSession& session, const std::optional<engine::TwoSided>& setting) {
        engine::Project& project = *session.project();
        // The change comes first because everything below is read back from the project; a refusal
        // returns before any event is built.
        if (auto changed = rid_uri::loader::change_two_sided(project, setting); !changed)
            return std::unexpected(ServerError::engine(std::move(changed.error())));
        core::events::SetupChanged event;
        // The event reports what the project now holds, not the argument. A one-sided project is
        // sent as an explicit null, the same form the request uses.
        const auto stored = project.two_sided();
        event.changes.emplace_back(
            std::string(setup_key<&records::ProjectDto::two_sided>),
            stored ? records::two_sided_to_value(records::two_sided_dto(*stored)) : Json());
        // The groups and operations go into the same event as the setting, so a client gets all
        // three in one step.
        std::vector<records::GroupDto> groups;
        records::collect_groups(*project.root_group(), groups);
        event.changes.emplace_back("groups", records::groups_to_value(groups));
        std::vector<records::SharedOperationDto> nodes;
        core::session::cache_operation_dtos(nullptr, *project.root_group(), project,
                                            session.operation_cache(), nodes);
        event.changes.emplace_back("operations", records::operations_to_value(nodes));
        std::vector<core::ProjectEvent> events;
        events.emplace_back(std::move(event));
        return events;
    }

    std::optional<engine::TwoSided> new_;
    std::optional<engine::TwoSided> old_;
    bool taken_ = false;
};

}  // namespace

ApiResponse set_two_sided(const SetupRoutesState& state, const ApiRequest& request) {
    auto found = support::project_for_write(*state.registry, request);
    if (!found)
        return std::move(found.error());
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    ProjectSession& session = *found->session;
    const engine::Project& project = *session.project();
    std::optional<engine::TwoSided> setting;
    {
        // The lock covers this block, where the pins are worked out from the stock, parts and
        // machine together.
        std::shared_lock read(session.write_lock);
        constexpr std::string_view key = setup_key<&records::ProjectDto::two_sided>;
        const auto value = body->find(key);
        // A missing field is an error, while an explicit null asks for a one-sided project; the
        // two must stay apart.
        if (value == body->end())
            return support::error_response(400, ErrorCode::ValidationFailed,
                                           "missing required field: " + std::string(key));
        if (!value->is_null()) {
            if (!value->is_object())
                return support::validation_refused(std::string(key) + " must be an object or null");
            // The turn is the only member read from the object. Pin positions sent by a client
            // have no effect, since place_pins chooses them.
            const auto turn = value->find("turn");
            if (turn == value->end() || !turn->is_string() || *turn != "END_FOR_END")
                return support::validation_refused("turn must be END_FOR_END");
            auto placed = place_pins(project);
            if (!placed)
                return support::validation_refused(placed.error());
            setting = std::move(*placed);
        }
    }
    // Every failed placement has returned by now, so an empty setting can only come from a null in
    // the request.
    if (!setting) {
        if (auto one_sided = project.check_can_be_one_sided(); !one_sided)
            return support::validation_refused(one_sided.error().message());
    }
    return apply_setup_command_and_ack(request, session,
                                       std::make_unique<SetTwoSidedCommand>(std::move(setting)));
}

}  // namespace velloran_server::http::project::setup
