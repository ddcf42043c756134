/*
 * Turns a part's chain of modifier layers into a list of records, lets a request add, replace or
 * remove one record, and puts a chain rebuilt from the whole list into the project. The three
 * handlers share one path: find the part, flatten its layers innermost first, edit the list, hand
 * it to an undoable command. The command wraps the same base part in new layers and swaps the
 * chains, holding on to both for undo and redo. Since both chains share that base part, it has to
 * be pointed at whichever chain stands after a swap.
 */
#include "velloran_server/http/paths/part_modifiers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "http/support/path_params.hpp"
#include "http/support/replace_value_command.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/paths/parts.hpp"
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
using core::ProjectEvent;
using core::session::ProjectSession;
using core::session::ServerError;
using Json = nlohmann::ordered_json;
using records::PartModifierDto;
using server::ApiRequest;
using server::ApiResponse;
using Events = std::expected<std::vector<ProjectEvent>, ServerError>;
using Stack = std::vector<PartModifierDto>;

namespace {

// A view must carry a transform or a flip: with no transform, the flip pointer is dereferenced
// without a further check.
const part::ModifierPart& layer_of(const part::ModifierView& view) {
    return view.transform != nullptr ? static_cast<const part::ModifierPart&>(*view.transform)
                                     : static_cast<const part::ModifierPart&>(*view.flip);
}

// "unknown variant `x`, expected `X` or `Y`" and "…, expected one of `A`, `B`, …".
template <class Enum, size_t N>
std::string unknown_variant(const std::string& text, const std::array<Enum, N>& names) {
    std::string allowed;
    for (size_t i = 0; i < N; ++i) {
        if (i > 0)
            allowed += N == 2 ? " or " : ", ";
        allowed += "`" + std::string(records::to_string(names[i])) + "`";
    }
    return "unknown variant `" + support::quote_client_text(text) + "`, expected " +
           (N == 2 ? allowed : "one of " + allowed);
}

// The order here is the order in which a refusal lists the allowed names.
constexpr std::array kAnchors{records::PivotAnchor::TopLeft, records::PivotAnchor::TopRight,
                              records::PivotAnchor::BottomLeft, records::PivotAnchor::BottomRight,
                              records::PivotAnchor::Center};
constexpr std::array kAxes{records::FlipAxis::X, records::FlipAxis::Y};

// A wire name of `names` (null: none); the reader's description otherwise.
template <class Enum, size_t N>
std::expected<std::optional<Enum>, std::string> read_name(const Json& value,
                                                          const std::array<Enum, N>& names) {
    // Null is a successful read of an empty value, so callers must tell three results apart: a
    // refusal, no value, and a value.
    if (value.is_null())
        return std::optional<Enum>();
    if (!value.is_string())
        return std::unexpected(operations::invalid_type(value, "a string"));
    const auto& text = value.get_ref<const std::string&>();
    if (const auto parsed = records::parse_wire<Enum>(text))
        return std::optional<Enum>(*parsed);
    return std::unexpected(unknown_variant(text, names));
}

// Integers count as numbers too, so 3 is read as 3.0. No range is checked here; that is left to
// the callers, whose limits differ by field.
std::expected<std::optional<double>, std::string> read_number(const Json& value) {
    if (value.is_null())
        return std::optional<double>();
    if (!value.is_number())
        return std::unexpected(operations::invalid_type(value, "f64"));
    return std::optional<double>(value.get<double>());
}

// A pivot object (or the positional [anchor, x, y]); null is no pivot.
std::expected<std::optional<records::PivotDto>, std::string> read_pivot(const Json& value) {
    if (value.is_null())
        return std::optional<records::PivotDto>();
    records::PivotDto pivot;
    // Shared by the object and the positional form, so both apply the same checks. The result is
    // the refusal text, or nothing when the member was taken; a key other than these three is
    // passed over.
    const auto field = [&](std::string_view key, const Json& member) -> std::optional<std::string> {
        if (key == "anchor") {
            auto anchor = read_name(member, kAnchors);
            if (!anchor)
                return std::move(anchor.error());
            pivot.anchor = *anchor;
        } else if (key == "x" || key == "y") {
            auto number = read_number(member);
            if (!number)
                return std::move(number.error());
            // A null coordinate has nothing to check and is stored as unset, which engine_pivot
            // later reads as 0 if there is no anchor.
            if (*number)
                if (auto out =
                        support::length_out_of_range(key == "x" ? "pivot.x" : "pivot.y", **number))
                    return std::move(*out);
            (key == "x" ? pivot.x : pivot.y) = *number;
        }
        return std::nullopt;
    };
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (auto refusal = field(key, member))
                return std::unexpected(std::move(*refusal));
        }
        return std::optional<records::PivotDto>(pivot);
    }
    if (value.is_array()) {
        static constexpr std::array<std::string_view, 3> kFields{"anchor", "x", "y"};
        // A shorter array is accepted and leaves the remaining members unset: [null, 3] gives x =
        // 3 with no anchor and no y, which engine_pivot turns into the custom point (3, 0).
        for (size_t i = 0; i < kFields.size() && i < value.size(); ++i) {
            if (auto refusal = field(kFields[i], value[i]))
                return std::unexpected(std::move(*refusal));
        }
        // The length is checked after the first three elements, so a wrong type among those is
        // reported before a surplus element is.
        if (value.size() > kFields.size())
            return std::unexpected(operations::invalid_length(value.size(), "3 elements"));
        return std::optional<records::PivotDto>(pivot);
    }
    return std::unexpected(operations::invalid_type(value, "struct PivotDto"));
}

// Used for refusals of a single field's shape or range. Checks that depend on the modifier type
// call validation_refused directly and so lack this prefix.
ApiResponse shape_invalid(const std::string& description) {
    return support::validation_refused("modifier shape invalid: " + description);
}

// No pivot at all means the centre, while a pivot without an anchor is a custom point whose
// missing coordinates are 0. An anchor wins over x and y when both are given.
part::Pivot engine_pivot(const std::optional<records::PivotDto>& pivot) {
    if (!pivot)
        return part::Pivot::anchored(part::PivotAnchor::Center);
    // The cast goes by numeric value, so the enumerators of the record's anchor and of the
    // engine's must stay in the same order. Reordering one of them would move pivots without a
    // compile error.
    if (pivot->anchor)
        return part::Pivot::anchored(static_cast<part::PivotAnchor>(*pivot->anchor));
    return part::Pivot::custom(pivot->x.value_or(0.0), pivot->y.value_or(0.0));
}

// One layer of a record over `current`.
std::expected<part::SharedPart, ServerError> build_layer(const PartModifierDto& record,
                                                         part::SharedPart current) {
    const part::Pivot pivot = engine_pivot(record.pivot);
    std::shared_ptr<part::ModifierPart> layer;
    if (record.type == records::PartModifierType::Flip) {
        // Records also come from the standing chain through read_modifier_stack, not just from a
        // checked body, so the axis is tested again before it is dereferenced.
        if (!record.axis)
            return std::unexpected(ServerError::invalid_argument("flip modifier requires an axis"));
        const auto axis =
            *record.axis == records::FlipAxis::X ? part::FlipAxis::X : part::FlipAxis::Y;
        layer = part::FlipPart::create(std::move(current), record.label, pivot, axis);
    } else {
        // The defaults are the neutral values: no shift, scale 1 and no rotation. The engine may
        // still refuse the numbers, and its error is passed on as a ServerError.
        auto made = part::TransformPart::create(
            std::move(current), record.label, pivot, record.translate_x.value_or(0.0),
            record.translate_y.value_or(0.0), record.scale.value_or(1.0),
            record.rotation.value_or(0.0));
        if (!made)
            return std::unexpected(ServerError::engine(std::move(made.error())));
        layer = std::move(*made);
    }
    // Neither create call takes the enabled flag, so it is set on the finished layer, and the
    // invalidation follows so that it covers the change.
    layer->core()->set_enabled(record.enabled);
    layer->core()->invalidate();
    return part::SharedPart(std::move(layer));
}

// Makes the base part report its changes to the innermost layer of the
// chain now in the project. Building a chain points the shared base part at
// the new chain, so every swap (and a build that failed half way) points it
// back at the chain that stands.
void attach_chain(const part::SharedPart& outermost) {
    // Walks from the outside in until a part has no modifier view. For a flip over a transform
    // over the base, the loop ends with innermost at the transform and current at the base. The
    // raw pointer stays valid because outermost keeps the chain alive.
    const part::ModifierPart* innermost = nullptr;
    part::SharedPart current = outermost;
    while (const auto view = current->as_modifier()) {
        innermost = &layer_of(*view);
        current = innermost->base();
    }
    // A bare part has no layer that could be told of changes, so there is nothing to connect.
    if (innermost == nullptr)
        return;
    // Base part changes made while the other chain stood were reported to that one. The layer now
    // connected may therefore hold an outdated result, which the invalidation after this makes it
    // drop.
    current->set_dependent(part::make_invalidation_callback(innermost->core()));
    innermost->core()->invalidate();
}

// The part as the project state gives it, the import's source included, so
// that a client replacing its record with this one holds what a read gives.
ProjectEvent part_modifiers_changed_event(ProjectSession& session, const part::SharedPart& chain) {
    // The source is looked up under the chain's own id, so it is found as long as the chain
    // answers to the id the part was imported under.
    std::optional<records::PartSourceDto> origin;
    if (const auto source = part_source(session, chain->id()))
        origin = records::PartSourceDto{source->kind, source->origin_path};
    return ProjectEvent(events::PartModifiersChanged{
        chain->id().to_string(), records::part_record(*chain, std::move(origin)),
        records::path_dtos(chain->paths())});
}

// Swaps the chain that stands for the part: the one found at the first
// apply for the one built over its base part then, and back on revert.
class SetPartModifiersCommand final : public support::ReplaceValueCommand<part::SharedPart> {
  public:
    SetPartModifiersCommand(Stack stack, lib_base::Uuid part_id)
        : stack_(std::move(stack)), part_id_(part_id) {}

    std::string description() const override { return "Set part modifiers"; }

  private:
    std::expected<part::SharedPart, ServerError> read(ProjectSession& session) const override {
        // Looks the part up by id at the time of the call, so the command works on the chain that
        // stands then, not on the one the request saw.
        return part_now(session, part_id_);
    }
    // The chain is built once; every later apply puts back that very chain.
    std::expected<part::SharedPart, ServerError> build(ProjectSession&,
                                                       const part::SharedPart& found) override {
        if (built_)
            return built_;
        // The new chain is wrapped around the same base object that the found chain uses, not
        // around a copy. This sharing is why attach_chain is needed after a build or a swap.
        auto base = base_part_of(found);
        if (!base)
            return std::unexpected(std::move(base.error()));
        part::SharedPart current = std::move(*base);
        // The list runs from the innermost layer outwards, so each record wraps the result so far:
        // [transform, flip] becomes a flip over a transform over the base. An empty list leaves
        // the bare base part as the result.
        for (const PartModifierDto& record : stack_) {
            auto layer = build_layer(record, std::move(current));
            if (!layer) {
                attach_chain(found);
                return std::unexpected(std::move(layer.error()));
            }
            current = std::move(*layer);
        }
        // Set after the last layer has succeeded, so a build that fails leaves it null and a later
        // attempt starts afresh.
        built_ = current;
        return current;
    }
    // The other chain of the pair leaves the project.
    Events write(ProjectSession& session, const part::SharedPart& in) override {
        // The comparison is by pointer, which tells the direction: on apply the built chain comes
        // in and the previous one leaves, on revert it is the other way round.
        const part::SharedPart& out = in == built_ ? previous() : built_;
        // Removal has to come first, because Project::add_part leaves the list as it is when the
        // id is already present, and the incoming chain stands for the same part.
        session.project()->remove_part(*out);
        session.project()->add_part(in);
        attach_chain(in);
        std::vector<ProjectEvent> events_out;
        events_out.push_back(part_modifiers_changed_event(session, in));
        return events_out;
    }

    // Innermost layer first, the order in which build wraps them.
    Stack stack_;
    // An id rather than a pointer, since every swap puts a different object in the project for the
    // same part.
    lib_base::Uuid part_id_;
    // The chain the first apply built.
    part::SharedPart built_;
};

// Common end of the three handlers. The owner serves just to give its id; the stack must be the
// complete list of layers wanted, because the command replaces the whole chain.
ApiResponse set_part_modifiers(const ApiRequest& request, ProjectSession& session,
                               const part::Part& owner, Stack stack) {
    auto applied = support::apply_undoable_command(
        session, std::make_unique<SetPartModifiersCommand>(std::move(stack), owner.id()));
    if (!applied)
        return support::internal_error_response(request, applied.error().error);
    return support::ack_with_revision(*applied);
}

}  // namespace

// Reads the body in two stages: the loop checks the fields one by one in the order they arrive and
// stops at the first refusal, then the checks that depend on the type follow. Unknown keys are
// ignored.
std::expected<PartModifierDto, ApiResponse> read_part_modifier_body(std::string_view text) {
    const auto body = support::parse_json_object_body(text);
    if (!body)
        return std::unexpected(support::invalid_body_response());
    // A layer a client sends is meant to act: left out, `enabled` is on.
    PartModifierDto record;
    record.enabled = true;
    // Kept as text until all keys are read, because "type" may come after the fields whose rules
    // depend on it.
    std::optional<std::string> type;
    for (const auto& [key, value] : body->items()) {
        std::optional<std::string> refusal;
        // Type, label and enabled refuse null, whereas for the numbers, the pivot and the axis
        // null means unset.
        if (key == "type") {
            if (!value.is_string())
                refusal = operations::invalid_type(value, "a string");
            else
                type = value.get<std::string>();
        } else if (key == "label") {
            if (!value.is_string())
                refusal = operations::invalid_type(value, "a string");
            else if (auto long_label =
                         support::name_too_long("label", value.get_ref<const std::string&>()))
                refusal = std::move(long_label);
            else
                record.label = value.get<std::string>();
        } else if (key == "enabled") {
            if (!value.is_boolean())
                refusal = operations::invalid_type(value, "a boolean");
            else
                record.enabled = value.get<bool>();
        } else if (key == "translate_x" || key == "translate_y" || key == "scale" ||
                   key == "rotation") {
            // Rotation and the translations are checked at once. Scale waits until the type is
            // known, so a flip that carries an odd scale is not refused for it.
            auto number = read_number(value);
            if (!number)
                refusal = std::move(number.error());
            else if (*number && key == "rotation")
                refusal = support::number_out_of_range(key, **number, -support::kMaxAngle,
                                                       support::kMaxAngle);
            else if (*number && key != "scale")
                refusal = support::length_out_of_range(key, **number);
            // A refused value is not stored; the refusal test after the branches then ends the
            // read. Testing number as well keeps the dereferences below from touching an error.
            if (refusal || !number)
                ;
            else if (key == "translate_x")
                record.translate_x = *number;
            else if (key == "translate_y")
                record.translate_y = *number;
            else if (key == "scale")
                record.scale = *number;
            else
                record.rotation = *number;
        } else if (key == "pivot") {
            auto pivot = read_pivot(value);
            if (!pivot)
                refusal = std::move(pivot.error());
            else
                record.pivot = *pivot;
        } else if (key == "axis") {
            auto axis = read_name(value, kAxes);
            if (!axis)
                refusal = std::move(axis.error());
            else
                record.axis = *axis;
        }
        if (refusal)
            return std::unexpected(shape_invalid(*refusal));
    }
    // A missing type compares unequal to both names and so reaches the final refusal, which shows
    // it as null.
    if (type == "flip") {
        record.type = records::PartModifierType::Flip;
        // Covers an axis that was left out as well as one sent as null, since read_name accepts
        // null. Other fields may stay in the record: build_layer uses the label, pivot, axis and
        // enabled flag for a flip.
        if (!record.axis)
            return std::unexpected(
                support::validation_refused("flip modifier requires an axis (X or Y)"));
        return record;
    }
    if (type == "transform") {
        record.type = records::PartModifierType::Transform;
        // Left out, the scale keeps the part's size.
        if (!record.scale)
            record.scale = 1.0;
        // Written as a negated comparison so that NaN is refused too, every comparison with NaN
        // being false. Infinity passes the first test and is caught by the second.
        if (!(*record.scale > 0.0) || !std::isfinite(*record.scale))
            return std::unexpected(support::validation_refused(
                "transform modifier scale must be a positive finite number"));
        // Zero and below are already gone at this point, so what remains to be caught is a scale
        // above kMaxScale.
        if (auto out =
                support::number_out_of_range("scale", *record.scale, 0.0, support::kMaxScale))
            return std::unexpected(support::validation_refused(*out));
        return record;
    }
    return std::unexpected(support::validation_refused(
        "unknown modifier type: " + (type ? support::quote_client_text(*type) : "null")));
}

// Gives the list that the index in a request path refers to: index 0 is the layer next to the base
// part, the last index the outermost one. A part without modifiers gives an empty list.
std::vector<PartModifierDto> read_modifier_stack(const part::Part& owner) {
    std::vector<PartModifierDto> stack;
    const part::Part* current = &owner;
    while (const auto view = current->as_modifier()) {
        // An edit rebuilds the untouched layers from these records as well, so a layer setting
        // that the record does not carry would be lost on any push, update or removal.
        stack.push_back(records::part_modifier_dto(*view));
        current = layer_of(*view).base().get();
    }
    // The walk meets the outermost layer first: a flip over a transform is collected as [flip,
    // transform] and returned as [transform, flip].
    std::reverse(stack.begin(), stack.end());
    return stack;
}

std::expected<size_t, ApiResponse> parse_modifier_index(const ApiRequest& request, size_t length) {
    const std::string text = support::path_param(request, "index");
    // One optional sign, then ASCII digits only, within 32 bits.
    std::string_view digits = text;
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+'))
        digits.remove_prefix(1);
    int64_t magnitude = 0;
    // The digit test is needed beside from_chars, which takes a minus sign itself: without it
    // "--5" would lose one sign here and still be read as -5. The emptiness test refuses a lone
    // sign, as all_of is true for no characters.
    bool readable = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
    if (readable) {
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        // from_chars reports an error when the digits exceed 64 bits, so an overlong number counts
        // as unreadable.
        readable = error == std::errc() && end == digits.data() + digits.size();
    }
    const int64_t value = negative ? -magnitude : magnitude;
    readable = readable && value >= std::numeric_limits<int32_t>::min() &&
               value <= std::numeric_limits<int32_t>::max();
    const auto missing = [](std::string shown) {
        return support::error_response(404, support::ErrorCode::NotFound,
                                       "no modifier at index: " + shown);
    };
    // Unreadable text is echoed in quoted form, a readable but absent index as the plain number:
    // with two layers, "+7" is answered with 7.
    if (!readable)
        return std::unexpected(missing(support::quote_client_text(text)));
    if (value < 0 || static_cast<size_t>(value) >= length)
        return std::unexpected(missing(std::to_string(value)));
    return static_cast<size_t>(value);
}

ApiResponse push_part_modifier(core::registry::ProjectRegistry& registry,
                               const ApiRequest& request) {
    auto found = part_for_write(registry, request);
    if (!found)
        return std::move(found.error());
    auto record = read_part_modifier_body(request.body);
    if (!record)
        return std::move(record.error());
    // The stack is read from the part just found, and the new record goes to its end, which makes
    // it the outermost layer.
    Stack stack = read_modifier_stack(*found->part);
    stack.push_back(std::move(*record));
    return set_part_modifiers(request, *found->session, *found->part, std::move(stack));
}

ApiResponse update_part_modifier(core::registry::ProjectRegistry& registry,
                                 const ApiRequest& request) {
    auto found = part_for_write(registry, request);
    if (!found)
        return std::move(found.error());
    Stack stack = read_modifier_stack(*found->part);
    const auto index = parse_modifier_index(request, stack.size());
    // The index is settled before the body is read, so a wrong index is answered as not found even
    // when the body is malformed too.
    if (!index)
        return std::move(index.error());
    auto record = read_part_modifier_body(request.body);
    if (!record)
        return std::move(record.error());
    // The record is replaced whole: a field left out of the body takes its default, not the value
    // the old layer had.
    stack[*index] = std::move(*record);
    return set_part_modifiers(request, *found->session, *found->part, std::move(stack));
}

ApiResponse remove_part_modifier(core::registry::ProjectRegistry& registry,
                                 const ApiRequest& request) {
    auto found = part_for_write(registry, request);
    if (!found)
        return std::move(found.error());
    Stack stack = read_modifier_stack(*found->part);
    const auto index = parse_modifier_index(request, stack.size());
    if (!index)
        return std::move(index.error());
    // Layers further out move down one index. Removing the sole layer leaves an empty stack, and
    // the command then puts the bare base part in the project.
    stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(*index));
    return set_part_modifiers(request, *found->session, *found->part, std::move(stack));
}

}  // namespace velloran_server::http::paths
