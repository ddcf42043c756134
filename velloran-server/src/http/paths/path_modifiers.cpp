/*
 * Parses dogbone modifiers from JSON, wraps them as layers around a path and serves the requests
 * that set or clear them, for one path or for many at once. A request that brings modifiers first
 * builds the result as a trial, then checks If-Match, and only then hands over a command, so bad
 * input never reaches the undo history. The commands read and write paths in the base part,
 * beneath the part's own layers, but report them in events as the full part shows them. They keep
 * ids and look the part up again at each step.
 */
#include "velloran_server/http/paths/path_modifiers.hpp"

#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "http/support/replace_value_command.hpp"
#include "lib_base/number_text.hpp"
#include "rid_uri/part/base_part.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/exceptions/capture.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/paths/path_resolution.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/records/part_builders.hpp"

namespace velloran_server::http::paths {

namespace events = core::events;
namespace part = rid_uri::part;
namespace path = rid_uri::path;
using core::ProjectEvent;
using core::session::ProjectSession;
using core::session::ServerError;
using Json = nlohmann::ordered_json;
using records::PathModifierDto;
using server::ApiRequest;
using server::ApiResponse;
using Events = std::expected<std::vector<ProjectEvent>, ServerError>;
using Stack = std::vector<PathModifierDto>;

namespace {

// The type is tested first because the library throws when a non-number is read as a double.
// Integers are accepted and widened; a number written as a string is not.
std::optional<double> number_of(const Json& value) {
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

// A corner marker: an object holding the numbers x, y and z, or an array of
// exactly three numbers.
std::optional<rid_uri::Point3D> corner_marker(const Json& value) {
    // The shape is settled here, ahead of the shared reader. An object such as {"x": 1, "y": 2}
    // fails on its missing z, and an array of two or four entries fails on its size.
    if (value.is_object()) {
        for (const char* key : {"x", "y", "z"}) {
            const auto it = value.find(key);
            if (it == value.end() || !it->is_number())
                return std::nullopt;
        }
    } else if (!value.is_array() || value.size() != 3) {
        return std::nullopt;
    }
    // The final conversion can still fail, for instance on an array of three whose entries are not
    // numbers, and this is passed on as no marker.
    const auto point = operations::read_vec3(value);
    if (!point)
        return std::nullopt;
    return rid_uri::Point3D{point->x, point->y, point->z};
}

// The path as the part presents it after a change.
std::expected<events::PathChange, ServerError> path_change(ProjectSession& session,
                                                           const lib_base::Uuid& part_id,
                                                           const lib_base::Uuid& path_id) {
    // The part is looked up again by id after the change, so the event describes what the session
    // holds now and not an object fetched before.
    auto owner = part_now(session, part_id);
    if (!owner)
        return std::unexpected(std::move(owner.error()));
    // Asked of the part itself, not of its base, so whatever the part's layers do to the path is
    // included in what clients are shown.
    const path::PathPtr shown = (*owner)->path(path_id);
    if (!shown)
        return std::unexpected(
            ServerError::invalid_state("path vanished mid-mutation: " + path_id.to_string()));
    return events::PathChange{part_id.to_string(), records::path_dto(*shown)};
}

// Wraps the single changed path in an event list. It must run after the path is stored, because it
// reads the path back from the session.
Events path_modifier_changed(ProjectSession& session, const lib_base::Uuid& part_id,
                             const lib_base::Uuid& path_id) {
    auto change = path_change(session, part_id, path_id);
    if (!change)
        return std::unexpected(std::move(change.error()));
    std::vector<ProjectEvent> out;
    out.push_back(ProjectEvent(events::PathModifierChanged{change->part_id, change->path}));
    return out;
}

// Puts a path in the place of the one with this id and turns an engine failure into the error type
// that commands return.
std::expected<void, ServerError> replace(part::BasePart& base, const lib_base::Uuid& path_id,
                                         path::PathPtr replacement) {
    auto replaced = base.replace_path(path_id, std::move(replacement));
    if (!replaced)
        return std::unexpected(ServerError::engine(std::move(replaced.error())));
    return {};
}

// Stores the path in the base part beneath the layers of the part now named
// `part_id`.
std::expected<void, ServerError> store_path(ProjectSession& session, const lib_base::Uuid& part_id,
                                            const lib_base::Uuid& path_id, path::PathPtr stored) {
    auto owner = part_now(session, part_id);
    if (!owner)
        return std::unexpected(std::move(owner.error()));
    // Layers above the base present the path but do not hold it, so the replacement has to go to
    // the base part.
    auto base = base_part_of(*owner);
    if (!base)
        return std::unexpected(std::move(base.error()));
    return replace(**base, path_id, std::move(stored));
}

// What the single-path commands share: the path stored before the first
// apply, captured then and put back by every revert.
class StoredPathCommand : public support::ReplaceValueCommand<path::PathPtr> {
  protected:
    StoredPathCommand(lib_base::Uuid part_id, lib_base::Uuid path_id)
        : part_id_(part_id), path_id_(path_id) {}
    // The path that takes the stored one's place.
    virtual rid_uri::CamResult<path::PathPtr> replacement(const path::PathPtr& previous) const = 0;

  private:
    // Reads from the base part, the same level that write stores to. Capturing the path as the
    // full part shows it would, on undo, store the effect of the part's layers into the base.
    std::expected<path::PathPtr, ServerError> read(ProjectSession& session) const override {
        auto owner = part_now(session, part_id_);
        if (!owner)
            return std::unexpected(std::move(owner.error()));
        return base_part_path(*owner, path_id_);
    }
    // Turns the captured path into the new one. It changes nothing in the session, so an engine
    // failure here leaves the model as it was.
    std::expected<path::PathPtr, ServerError> build(ProjectSession&,
                                                    const path::PathPtr& previous) override {
        auto built = replacement(previous);
        if (!built)
            return std::unexpected(ServerError::engine(std::move(built.error())));
        return std::move(*built);
    }
    // Serves the new path and the restored one alike: store first, then report what the part
    // shows.
    Events write(ProjectSession& session, const path::PathPtr& stored) override {
        if (auto stored_now = store_path(session, part_id_, path_id_, stored); !stored_now)
            return std::unexpected(std::move(stored_now.error()));
        return path_modifier_changed(session, part_id_, path_id_);
    }

    lib_base::Uuid part_id_;
    lib_base::Uuid path_id_;
};

// Changes only the outermost dogbone layer, or takes it off when there is no modifier. Example: a
// path P with layer A and then B around it becomes P, A, C when C is set, and P, A when cleared.
// The layers further in are kept.
class SetPathModifierCommand final : public StoredPathCommand {
  public:
    SetPathModifierCommand(std::optional<PathModifierDto> modifier, lib_base::Uuid part_id,
                           lib_base::Uuid path_id)
        : StoredPathCommand(part_id, path_id), modifier_(std::move(modifier)) {}

    std::string description() const override {
        return modifier_ ? "Set path modifier" : "Clear path modifier";
    }

  protected:
    rid_uri::CamResult<path::PathPtr> replacement(const path::PathPtr& previous) const override {
        // Without a dogbone layer on the outside the path itself is the inner one: setting then
        // adds a first layer, and clearing stores the same path again.
        const path::DogbonePath* outer = previous->as_dogbone();
        path::PathPtr inner = outer != nullptr ? outer->base() : previous;
        if (!modifier_)
            return inner;
        auto layer = build_dogbone_layer(*modifier_, std::move(inner));
        if (!layer)
            return std::unexpected(std::move(layer.error()));
        return path::PathPtr(std::move(*layer));
    }

  private:
    std::optional<PathModifierDto> modifier_;
};

// Replaces all the layers of a path at once. The old ones are stripped first, so the result
// depends on the bare path and the new stack alone; an empty stack leaves the bare path.
class SetPathModifierStackCommand final : public StoredPathCommand {
  public:
    SetPathModifierStackCommand(Stack stack, lib_base::Uuid part_id, lib_base::Uuid path_id)
        : StoredPathCommand(part_id, path_id), stack_(std::move(stack)) {}

    std::string description() const override { return "Set path modifier stack"; }

  protected:
    rid_uri::CamResult<path::PathPtr> replacement(const path::PathPtr& previous) const override {
        return build_modifier_chain(without_layers(previous), stack_);
    }

  private:
    Stack stack_;
};

// One path of a batch with the stack it is to get. The ids say where to find the path each time,
// so no pointer to a part is kept between steps.
struct StackEntry {
    Stack stack;
    lib_base::Uuid part_id;
    lib_base::Uuid path_id;
};

// Sets the stacks of several paths as a single undo step. Applying is all or nothing: when one
// entry fails, those already done are put back and the error is returned.
class SetPathModifierStacksCommand final : public core::session::UndoableCommand {
  public:
    explicit SetPathModifierStacksCommand(std::vector<StackEntry> entries)
        : entries_(std::move(entries)) {}

    std::string description() const override { return "Set path modifier stacks"; }

    Events apply(ProjectSession& session) override {
        // Only the first successful apply records the old paths. A redo rebuilds the chains but
        // keeps that first record, so every undo returns to the same state.
        const bool first = previous_.empty();
        std::vector<path::PathPtr> before;
        // Grows in step with `before`, one element for each entry that succeeded, so index i means
        // the same path in both and in `entries_`. If the third entry fails, both hold two
        // elements and entries 1 and 0 are restored, in that order.
        std::vector<std::shared_ptr<part::BasePart>> bases;
        for (const StackEntry& entry : entries_) {
            auto changed = apply_entry(session, entry, before, bases);
            if (!changed) {
                // Entries already changed go back, so that a failed step
                // leaves the model as the undo history knows it.
                for (size_t i = bases.size(); i-- > 0;)
                    (void)bases[i]->replace_path(entries_[i].path_id, before[i]);
                return std::unexpected(std::move(changed.error()));
            }
        }
        if (first)
            previous_ = std::move(before);
        return changes(session);
    }
    // Puts the recorded paths back, last entry first. The smaller of the two sizes bounds the
    // loop, so with nothing recorded no path is touched.
    Events revert(ProjectSession& session) override {
        for (size_t i = std::min(previous_.size(), entries_.size()); i-- > 0;) {
            if (auto stored =
                    store_path(session, entries_[i].part_id, entries_[i].path_id, previous_[i]);
                !stored)
                return std::unexpected(std::move(stored.error()));
        }
        return changes(session);
    }

  private:
    // Handles one entry: find the stored path, build the new chain over its bare form and replace
    // it. Lookups and building come before the replacement, so an error in them leaves this path
    // alone.
    static std::expected<void, ServerError> apply_entry(
        ProjectSession& session, const StackEntry& entry, std::vector<path::PathPtr>& before,
        std::vector<std::shared_ptr<part::BasePart>>& bases) {
        auto owner = part_now(session, entry.part_id);
        if (!owner)
            return std::unexpected(std::move(owner.error()));
        auto stored = base_part_path(*owner, entry.path_id);
        if (!stored)
            return std::unexpected(std::move(stored.error()));
        auto base = base_part_of(*owner);
        if (!base)
            return std::unexpected(std::move(base.error()));
        auto chain = build_modifier_chain(without_layers(*stored), entry.stack);
        if (!chain)
            return std::unexpected(ServerError::engine(std::move(chain.error())));
        if (auto replaced = replace(**base, entry.path_id, std::move(*chain)); !replaced)
            return std::unexpected(std::move(replaced.error()));
        // Recorded only once the replacement has succeeded; a failed entry must not appear among
        // those the caller rolls back.
        before.push_back(std::move(*stored));
        bases.push_back(std::move(*base));
        return {};
    }

    // Reports all paths in one event, in entry order. It runs after the last entry is stored, so
    // each path is shown with the whole batch in effect, even where several belong to the same
    // part.
    Events changes(ProjectSession& session) const {
        events::PathsModifiersChanged event;
        for (const StackEntry& entry : entries_) {
            auto change = path_change(session, entry.part_id, entry.path_id);
            if (!change)
                return std::unexpected(std::move(change.error()));
            event.changes.push_back(std::move(*change));
        }
        std::vector<ProjectEvent> out;
        out.push_back(ProjectEvent(std::move(event)));
        return out;
    }

    std::vector<StackEntry> entries_;
    // The stored paths before the first apply, in entry order.
    std::vector<path::PathPtr> previous_;
};

// The value a batch refusal names: a string as it is, null or absence as
// "null", anything else as JSON text.
std::string named_value(const Json& element, std::string_view key) {
    // Looks at the raw member instead of a parsed id, so a refusal can repeat what the client
    // really sent: a malformed id as its text, the number 42 as 42.
    const auto it = element.find(key);
    if (it == element.end() || it->is_null())
        return "null";
    if (it->is_string())
        return support::quote_client_text(it->get_ref<const std::string&>());
    return support::quote_client_text(it->dump());
}

// A missing member, a value that is no string and a malformed UUID all come out as no id. Callers
// that need to tell the client more use named_value.
std::optional<lib_base::Uuid> uuid_member(const Json& element, std::string_view key) {
    const auto it = element.find(key);
    if (it == element.end() || !it->is_string())
        return std::nullopt;
    auto parsed = lib_base::Uuid::parse(it->get_ref<const std::string&>());
    return parsed ? std::optional<lib_base::Uuid>(*parsed) : std::nullopt;
}

// The chain a stack would build over the path's bare form, built once and
// dropped: the check of a stack before anything changes.
std::optional<ServerError> check_stack(const part::SharedPart& owner, const lib_base::Uuid& path_id,
                                       const Stack& stack) {
    // Starts from the bare path, as the stack commands do, so the layers now on the path have no
    // influence on the check.
    auto bare = bare_base_path(owner, path_id);
    if (!bare)
        return std::move(bare.error());
    auto chain = build_modifier_chain(std::move(*bare), stack);
    if (!chain)
        return ServerError::engine(std::move(chain.error()));
    (void)(*chain)->segments();
    return std::nullopt;
}

}  // namespace

// Checks the members in a fixed order and returns a message for the first fault found, so a body
// with several faults reports one at a time. Style and diameter are required; the others fall back
// to defaults when missing or null. Unknown members are ignored.
std::expected<PathModifierDto, std::string> parse_path_modifier(const Json& object) {
    PathModifierDto modifier;
    // Hands out pointers into `object` instead of copies, with null for a missing key. A key that
    // is present with a JSON null gives a real pointer, which is why the optional members test for
    // both.
    const auto member = [&](std::string_view key) -> const Json* {
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    };

    const Json* style = member("style");
    if (style == nullptr || !style->is_string())
        return std::unexpected("style must be a string");
    const auto& style_text = style->get_ref<const std::string&>();
    const auto parsed_style = records::parse_wire<records::DogboneStyle>(style_text);
    if (!parsed_style)
        return std::unexpected("unknown dogbone style: " + support::quote_client_text(style_text));
    modifier.style = *parsed_style;

    const Json* diameter = member("diameter");
    const auto diameter_value = diameter != nullptr ? number_of(*diameter) : std::nullopt;
    if (!diameter_value)
        return std::unexpected("diameter must be a number");
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused as well; infinity is caught by the second test.
    if (!(*diameter_value > 0.0) || !std::isfinite(*diameter_value))
        return std::unexpected("diameter must be positive and finite");
    // The limit itself is still allowed. Being finite has been settled by now, so the value can be
    // printed in the message.
    if (*diameter_value > support::kMaxLength)
        return std::unexpected("diameter must be positive and at most " +
                               lib_base::format_number_text(support::kMaxLength) + ", got " +
                               lib_base::format_number_text(*diameter_value));
    modifier.diameter = *diameter_value;

    modifier.cut_side = records::CutSide::Inside;
    if (const Json* side = member("cut_side"); side != nullptr && !side->is_null()) {
        if (!side->is_string())
            return std::unexpected("cut_side must be a string");
        const auto& side_text = side->get_ref<const std::string&>();
        const auto parsed_side = records::parse_wire<records::CutSide>(side_text);
        if (!parsed_side)
            return std::unexpected("unknown cut side: " + support::quote_client_text(side_text));
        modifier.cut_side = *parsed_side;
    }

    modifier.fillet_ratio = path::DogbonePath::kDefaultFilletRatio;
    if (const Json* ratio = member("fillet_ratio"); ratio != nullptr && !ratio->is_null()) {
        const auto value = number_of(*ratio);
        if (!value)
            return std::unexpected("fillet_ratio must be a number");
        // Zero is accepted and 0.5 is not: 0.49 passes, 0.5 is refused.
        if (!std::isfinite(*value) || *value < 0.0 || *value >= 0.5)
            return std::unexpected("fillet_ratio must be in [0, 0.5)");
        modifier.fillet_ratio = *value;
    }

    // A missing list, null and an empty array all leave the modifier without markers. One bad
    // marker refuses the whole modifier.
    if (const Json* markers = member("corner_markers"); markers != nullptr && !markers->is_null()) {
        if (!markers->is_array())
            return std::unexpected("corner_markers must be an array");
        for (const Json& element : *markers) {
            const auto point = corner_marker(element);
            if (!point)
                return std::unexpected("corner_markers must be an array of {x, y, z} points");
            // Each coordinate is checked by itself so that the message can name the axis, as in
            // corner_markers[].y; the position in the array is not told.
            for (const auto& [axis, coordinate] :
                 {std::pair{"x", point->x}, std::pair{"y", point->y}, std::pair{"z", point->z}}) {
                if (auto out = support::length_out_of_range(std::string("corner_markers[].") + axis,
                                                            coordinate))
                    return std::unexpected(std::move(*out));
            }
            modifier.corner_markers.push_back({point->x, point->y, point->z});
        }
    }
    return modifier;
}

// A null pointer stands for a missing member and is refused like any value that is not an array.
// An empty array is valid and means no layers, so clearing a stack has to be asked for openly.
std::expected<Stack, std::string> parse_modifier_stack(const Json* value) {
    if (value == nullptr || !value->is_array())
        return std::unexpected("modifiers must be an array");
    Stack stack;
    stack.reserve(value->size());
    for (const Json& element : *value) {
        // Tested here so that the client is told about the item itself; the member lookups below
        // would otherwise just report a missing style.
        if (!element.is_object())
            return std::unexpected("each modifier must be an object");
        auto modifier = parse_path_modifier(element);
        if (!modifier)
            return std::unexpected(std::move(modifier.error()));
        // Array order is kept, and it matters: the first modifier becomes the innermost layer.
        stack.push_back(std::move(*modifier));
    }
    return stack;
}

// Wraps `base` in one dogbone layer. It changes no session or part, so it serves both the trial
// builds of the handlers and the real builds of the commands.
rid_uri::CamResult<std::shared_ptr<path::DogbonePath>> build_dogbone_layer(
    const PathModifierDto& modifier, path::PathPtr base) {
    // The record types and the path types have separate enums, which are matched through their
    // text form. A name that the path side does not know falls back to Corner or Inside, so a
    // value added to one enum must be added to the other too.
    const auto style = path::parse_dogbone_style(records::to_string(modifier.style));
    const auto side = path::parse_cut_side(records::to_string(modifier.cut_side));
    auto layer =
        path::DogbonePath::create(std::move(base), style.value_or(path::DogboneStyle::Corner),
                                  modifier.diameter, side.value_or(path::CutSide::Inside));
    if (!layer)
        return layer;
    // The ratio is set after creation and can be refused on its own; the layer built so far is
    // then dropped.
    if (auto set = (*layer)->set_fillet_ratio(modifier.fillet_ratio); !set)
        return std::unexpected(std::move(set.error()));
    std::vector<rid_uri::Point3D> corners;
    corners.reserve(modifier.corner_markers.size());
    for (const records::Vec3& marker : modifier.corner_markers)
        corners.push_back({marker.x, marker.y, marker.z});
    (*layer)->set_corners(std::move(corners));
    return layer;
}

// Wraps the path in one layer after another, each around the result so far. For a stack A, B over
// path P the result is B around A around P. An empty stack returns the path it was given, and the
// first failure ends the build.
rid_uri::CamResult<path::PathPtr> build_modifier_chain(path::PathPtr current, const Stack& stack) {
    for (const PathModifierDto& modifier : stack) {
        auto layer = build_dogbone_layer(modifier, std::move(current));
        if (!layer)
            return std::unexpected(std::move(layer.error()));
        current = std::move(*layer);
    }
    return current;
}

// Records the error for the request, then answers it as a validation refusal, because the failures
// that come here arise from checking what the client asked for before any change.
ApiResponse engine_error_response(const ApiRequest& request, const ServerError& error) {
    core::exceptions::capture_request_error(request, error);
    return support::validation_refused(error.to_string());
}

ApiResponse set_path_modifier(core::registry::ProjectRegistry& registry,
                              const ApiRequest& request) {
    return with_path(
        registry, request,
        [&](ProjectSession& session, const part::SharedPart& owner,
            const path::PathPtr& p) -> ApiResponse {
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            auto modifier = parse_path_modifier(*body);
            if (!modifier)
                return support::validation_refused(modifier.error());
            // The trial build has to start from the path in the base part, since that is what the
            // command will replace. `p` is the path as the part shows it and serves only for its
            // id.
            auto stored = base_part_path(owner, p->id());
            if (!stored)
                return engine_error_response(request, stored.error());
            // The same choice of inner path as in SetPathModifierCommand; the two must stay in
            // step, or the trial would check a different result from the one stored.
            const path::DogbonePath* outer = (*stored)->as_dogbone();
            auto layer = build_dogbone_layer(*modifier, outer != nullptr ? outer->base() : *stored);
            if (!layer)
                return engine_error_response(request, ServerError::engine(layer.error()));
            (void)(*layer)->segments();
            // Comes after the body checks, so an invalid modifier is reported as such even when
            // the revision does not match either.
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return support::apply_command_and_ack(request, session,
                                                  std::make_unique<SetPathModifierCommand>(
                                                      std::move(*modifier), owner->id(), p->id()));
        });
}

// Takes off the outermost layer only. With no modifier to parse or build, the body is not read and
// there is no trial.
ApiResponse clear_path_modifier(core::registry::ProjectRegistry& registry,
                                const ApiRequest& request) {
    return with_path(
        registry, request,
        [&](ProjectSession& session, const part::SharedPart& owner,
            const path::PathPtr& p) -> ApiResponse {
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<SetPathModifierCommand>(std::nullopt, owner->id(), p->id()));
        });
}

ApiResponse set_path_modifiers(core::registry::ProjectRegistry& registry,
                               const ApiRequest& request) {
    return with_path(
        registry, request,
        [&](ProjectSession& session, const part::SharedPart& owner,
            const path::PathPtr& p) -> ApiResponse {
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            // The iterator may be dereferenced only when the member exists; a null pointer lets
            // the parser word the refusal for a missing one.
            const auto member = body->find("modifiers");
            auto stack = parse_modifier_stack(member == body->end() ? nullptr : &*member);
            if (!stack)
                return support::validation_refused(stack.error());
            // Building over the bare path here means an engine refusal is answered directly,
            // without a command having been made.
            if (auto refusal = check_stack(owner, p->id(), *stack))
                return engine_error_response(request, *refusal);
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return support::apply_command_and_ack(request, session,
                                                  std::make_unique<SetPathModifierStackCommand>(
                                                      std::move(*stack), owner->id(), p->id()));
        });
}

// Gives each listed path its own stack, all in one undo step. The request path names only the
// project; parts and paths come from the items. Items are checked in order and the first fault
// refuses the whole batch, before anything has changed.
ApiResponse set_path_modifiers_batch(core::registry::ProjectRegistry& registry,
                                     const ApiRequest& request) {
    auto project = support::project_from_path(registry, request);
    if (!project)
        return std::move(project.error());
    ProjectSession& session = *project->session;
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    const auto paths = body->find("paths");
    if (paths == body->end() || !paths->is_array())
        return support::validation_refused("paths must be an array");

    std::vector<StackEntry> entries;
    // Keyed by path id alone, so the same id under two different parts counts as a repeat too.
    // With each path listed once, no entry builds on the result of another and the trials hold for
    // the batch as a whole.
    std::set<lib_base::Uuid> listed;
    for (const Json& element : *paths) {
        if (!element.is_object())
            return support::validation_refused("each paths[] item must be an object");
        part::SharedPart owner;
        // A missing, malformed or unmatched id leaves `owner` empty, and all three get the same
        // refusal, which repeats the value sent.
        if (const auto part_id = uuid_member(element, "part_id"))
            owner = support::find_part(*session.project(), *part_id);
        if (!owner)
            return support::validation_refused("unknown part_id: " +
                                               named_value(element, "part_id"));
        const auto path_id = uuid_member(element, "path_id");
        // The id is tested before it is used for the lookup; the path must belong to the part
        // named in the same item.
        if (!path_id || !owner->path(*path_id))
            return support::validation_refused("unknown path_id: " +
                                               named_value(element, "path_id"));
        const auto member = element.find("modifiers");
        auto stack = parse_modifier_stack(member == element.end() ? nullptr : &*member);
        if (!stack)
            return support::validation_refused(stack.error());
        // A trial against the model as it is now. The command builds the chain again when it is
        // applied.
        if (auto refusal = check_stack(owner, *path_id, *stack))
            return engine_error_response(request, *refusal);
        if (!listed.insert(*path_id).second)
            return support::validation_refused("path " + path_id->to_string() +
                                               " is listed more than once");
        entries.push_back({std::move(*stack), owner->id(), *path_id});
    }
    // Checked once for the batch, after all items have passed and before the command is made.
    if (auto conflict = support::check_if_match(request.headers, session))
        return std::move(*conflict);
    return support::apply_command_and_ack(
        request, session, std::make_unique<SetPathModifierStacksCommand>(std::move(entries)));
}

}  // namespace velloran_server::http::paths
