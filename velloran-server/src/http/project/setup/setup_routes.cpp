/*
 * Turns PUT requests on a project's setup into undoable commands and answers with the new revision
 * or a refusal. setup_routes binds each path to a handler; most go through setup_route, which
 * finds the project, parses the body and passes it to a builder. A builder never sees the project:
 * it checks the value and packs it with functions that read, write and serialise the setting, and
 * these run later, on apply, undo or redo. Setting the machine has its own route because it can
 * also be applied as a starting value. Every command built here ends in setup_command_ack, which
 * picks the HTTP answer.
 */
#include "velloran_server/http/project/setup/setup_routes.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "http/operations/request_fields.hpp"
#include "http/project/setup/setup_command.hpp"
#include "http/project/setup/setup_fields.hpp"
#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/library/rows.hpp"
#include "velloran_server/http/operations/entry_strategy_body.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/records/setup_builders.hpp"

namespace velloran_server::http::project::setup {

using Json = nlohmann::ordered_json;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;
namespace engine = rid_uri::project;
namespace fields = operations::fields;
namespace wire = velloran_wire;
using Dto = records::ProjectDto;

namespace {

// The nine printable characters that Windows does not allow in file names. The refusal message
// prints this string as it stands, so a character added here also shows up there.
constexpr std::string_view kReservedNameChars = "\\/:*?\"<>|";

// Returns the unexpected wrapper and not the response itself, so that builders with different
// value types can return it directly. The status is 400, while `refused` below takes its answer
// from validation_refused.
std::unexpected<ApiResponse> missing_field(std::string_view name) {
    return std::unexpected(support::error_response(400, ErrorCode::ValidationFailed,
                                                   "missing required field: " + std::string(name)));
}

std::unexpected<ApiResponse> refused(std::string_view message) {
    return std::unexpected(support::validation_refused(message));
}

// The pointer leads into `body` and is valid only while that lives unchanged. Null means the key
// is absent; a key sent with a JSON null gives a pointer to that null, and string_field_or_null
// relies on the difference.
const Json* member(const Json& body, std::string_view name) {
    const auto found = body.find(name);
    return found == body.end() ? nullptr : &*found;
}

// A number as a setup event writes it: null when it is not finite.
Json number_value(double value) {
    // JSON has no notation for NaN or infinity, so null is written explicitly.
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Absent: 400. Null: no text. A string: its text. Any other value: its
// compact JSON text (12 gives "12").
std::expected<std::optional<std::string>, ApiResponse> string_field_or_null(const Json& body,
                                                                            std::string_view name) {
    // Absence is tested before null because the two mean different things: a forgotten key must
    // not clear a setting, while an explicit null may.
    const Json* value = member(body, name);
    if (value == nullptr)
        return missing_field(name);
    if (value->is_null())
        return std::optional<std::string>();
    if (value->is_string())
        return std::optional<std::string>(value->get<std::string>());
    // The indent of -1 gives the compact form, so an array sent as [1, 2] becomes the text [1,2].
    // The replace handler swaps invalid UTF-8 for the replacement character, where the default
    // handler would throw.
    return std::optional<std::string>(value->dump(-1, ' ', false, Json::error_handler_t::replace));
}

// +0, -0 or a positive finite number up to the member's declared bound,
// integers converted.
template <auto Member>
std::expected<double, ApiResponse> non_negative_number_field(const Json& body) {
    // Key and range both come from the wire declaration of `Member`, so a bound changed there
    // takes effect here without an edit.
    constexpr std::string_view name = setup_key<Member>;
    constexpr wire::Range range = wire::setup_field<Member>().range;
    // The refusal text below says "non-negative", which holds only for a range that starts at
    // zero. A member declared with another minimum does not compile with this helper.
    static_assert(range.min == 0.0);
    const Json* value = member(body, name);
    // A missing key and a value that is not a number both end up as nullopt and share one refusal.
    const std::optional<double> number =
        value == nullptr ? std::nullopt : fields::number_value(*value);
    // -0 passes because it compares equal to 0. NaN fails both comparisons, infinity passes `>
    // 0.0` but fails isfinite, and -1 fails both, so all three are refused.
    if (!number || !(*number == 0.0 || (*number > 0.0 && std::isfinite(*number))))
        return refused(std::string(name) + " must be a non-negative finite number");
    // Runs after the finiteness test, so only ordinary numbers are compared with the declared
    // upper bound.
    if (auto out = support::number_out_of_range(name, *number, range.min, range.max))
        return refused(*out);
    return *number;
}

std::expected<std::optional<engine::WorkOffset>, ApiResponse> work_offset_field(
    const Json& body, std::string_view name) {
    // Three outcomes come from this call: an absent key is a 400, null means no offset, and
    // anything else is text for the parser. A bare number is turned into its text first and is
    // then judged as a word like the rest.
    auto text = string_field_or_null(body, name);
    if (!text)
        return std::unexpected(std::move(text.error()));
    if (!*text)
        return std::optional<engine::WorkOffset>();
    const auto offset = engine::parse_work_offset(**text);
    // The accepted words in the message are joined from the wire declaration, followed by null,
    // which is also accepted.
    if (!offset)
        return refused(
            fmt::format("{} must be {} | null", name, fmt::join(wire::kWorkOffsetWords, " | ")));
    return offset;
}

// Has the signature of a command's `to_json`, so both work offset builders pass it by name. No
// offset is written as null, the same form in which a client sends it.
Json offset_value(const std::optional<engine::WorkOffset>& offset) {
    return offset ? Json(std::string(engine::to_string(*offset))) : Json(nullptr);
}

// Keeps absent notes (null) apart from notes that are an empty string.
Json text_value(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// Callers name T explicitly, since it must be the type of the setting and not of whatever the
// builder holds. The braced `field` argument is filled by position: description, key, get, set,
// to_json. Description and key are both strings, so swapping them would still compile.
template <typename T>
SetupCommand make_command(T value, typename SetupFieldCommand<T>::Field field) {
    return std::make_unique<SetupFieldCommand<T>>(std::move(value), std::move(field));
}

}  // namespace

// ---- the shared handler ----

ApiResponse apply_setup_command_and_ack(const ApiRequest& request,
                                        core::session::ProjectSession& session,
                                        SetupCommand command) {
    // Takes over the command: after this call it belongs to the project's undo machinery or is
    // gone, and the caller must not use it again.
    return setup_command_ack(
        request, support::apply_undoable_command(session, std::move(command), if_match(request)));
}

// Kept apart from the applying step so that set_machine_route can apply its command in another way
// and still give the same answers.
ApiResponse setup_command_ack(const ApiRequest& request,
                              const std::expected<int64_t, support::CommandFailure>& applied) {
    if (applied)
        return support::ack_with_revision(*applied);
    // The conflict is looked at before the error kind. When a conflict revision is present, the
    // client gets that revision and the error beside it is not examined.
    if (applied.error().conflict_revision)
        return support::revision_conflict_response(*applied.error().conflict_revision);
    // This kind marks a value that the project itself turned down, such as a list entry refused in
    // put_keep_outs. Other kinds are treated as the server's failure and answer 500 below.
    if (applied.error().error.kind() == core::session::ServerError::Kind::InvalidArgument)
        return support::validation_refused(applied.error().error.to_string());
    return support::internal_error_with_message(request, "setup failed: ", applied.error().error);
}

// Gives a string of its own, so the result does not depend on the request's header storage.
// nullopt means the client sent no If-Match.
std::optional<std::string> if_match(const ApiRequest& request) {
    if (const auto value = support::request_header(request.headers, "If-Match"))
        return std::string(*value);
    return std::nullopt;
}

ApiResponse setup_route(const SetupRoutesState& state, const ApiRequest& request,
                        const SetupBuilder& builder) {
    // The order decides which refusal a client sees: project first, then body, then the builder's
    // checks. Nothing is changed until the command is applied, so an early return leaves the
    // project as it was.
    auto found = support::project_for_write(*state.registry, request);
    if (!found)
        return std::move(found.error());
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    // The builder gets the parsed body by reference and must copy what its command needs, because
    // the body is gone when this call returns while the command may live on for undo and redo.
    auto command = builder(state, *body);
    if (!command)
        return std::move(command.error());
    return apply_setup_command_and_ack(request, *found->session, std::move(*command));
}

// ---- builders ----

std::expected<SetupCommand, ApiResponse> build_set_machine(const SetupRoutesState& state,
                                                           const Json& body) {
    constexpr std::string_view key = setup_key<&Dto::machine_id>;
    const Json* value = member(body, key);
    // A value of the wrong type, null included, answers just like a missing key.
    if (value == nullptr || !value->is_string())
        return missing_field(key);
    // A reference into `body`, not a copy. The lambda below captures it, which works because the
    // lambda is used only within this function.
    const std::string& text = value->get_ref<const std::string&>();
    // One answer for four cases: text that is not an id, no library, a library that cannot be
    // read, and an id the library does not hold.
    const auto no_machine = [&] {
        return std::unexpected(support::error_response(
            404, ErrorCode::NotFound, "no machine: " + support::quote_client_text(text)));
    };
    const auto id = lib_base::Uuid::parse(text);
    if (!id || !state.library)
        return no_machine();
    // A library that cannot be read answers as one without the machine.
    auto found = state.library->with_connection([&](rid_uri::persistence::Database& db) {
        return rid_uri::library::library_machine_by_id(db, *id);
    });
    // Two layers are tested: `found` tells whether the library could be used at all, `*found`
    // whether a machine came back. The order matters, as the inner value may be read only when the
    // outer one is there.
    if (!found || !*found)
        return no_machine();
    // The command carries the whole machine and not just its id, so undo and redo do not go back
    // to the library and are unaffected by later changes there. The event carries the id alone.
    return make_command<engine::Machine>(
        std::move(**found),
        {"Set machine", std::string(key),
         [](const engine::Project& project) { return *project.machine(); },
         [](engine::Project& project, engine::Machine machine) {
             project.set_machine(std::move(machine));
         },
         [](const engine::Machine& machine) { return Json(machine.id.to_string()); }});
}

// With "initial": true the machine is the one an untouched project starts
// with: it takes it without an undo entry and stays unmodified (a project
// already changed takes it as an ordinary edit).
ApiResponse set_machine_route(const SetupRoutesState& state, const ApiRequest& request) {
    // Repeats the opening steps of setup_route, since the body has to be at hand here to read
    // "initial" before the way of applying is chosen.
    auto found = support::project_for_write(*state.registry, request);
    if (!found)
        return std::move(found.error());
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    // Leaving the key out counts as false. An explicit null is not a boolean and is refused, as
    // are 1 and "true".
    const Json* initial = member(*body, "initial");
    if (initial != nullptr && !initial->is_boolean())
        return support::validation_refused("initial must be a boolean");
    // The same builder serves both ways of applying, so the machine is checked alike with or
    // without "initial".
    auto command = build_set_machine(state, *body);
    if (!command)
        return std::move(command.error());
    // The null test must come first, because get<bool> is called through the pointer.
    if (initial == nullptr || !initial->get<bool>())
        return apply_setup_command_and_ack(request, *found->session, std::move(*command));
    return setup_command_ack(request, support::apply_starting_command(
                                          *found->session, std::move(*command), if_match(request)));
}

std::expected<SetupCommand, ApiResponse> build_set_material(const SetupRoutesState&,
                                                            const Json& body) {
    constexpr std::string_view key = setup_key<&Dto::material>;
    // Non-string values are accepted as their JSON text, so a material sent as the number 6061 is
    // stored as "6061".
    auto text = string_field_or_null(body, key);
    if (!text)
        return std::unexpected(std::move(text.error()));
    // Null has no text to measure, so the length check is skipped for it.
    if (*text)
        if (auto long_text = support::name_too_long(key, **text))
            return refused(*long_text);
    // The material is a plain string with no unset state: a null in the request is stored as an
    // empty text, and the event shows it that way too. Notes differ, as they keep null.
    return make_command<std::string>(
        text->value_or(""), {"Set material", std::string(key),
                             [](const engine::Project& project) { return project.material(); },
                             [](engine::Project& project, std::string material) {
                                 project.set_material(std::move(material));
                             },
                             [](const std::string& material) { return Json(material); }});
}

std::expected<SetupCommand, ApiResponse> build_set_stock(const SetupRoutesState&,
                                                         const Json& body) {
    // The three sizes are read from the top level of the body as x, y and z; `key` serves for
    // messages and the event.
    constexpr std::string_view key = setup_key<&Dto::stock>;
    double xyz[3] = {0, 0, 0};
    const char* names[3] = {"x", "y", "z"};
    // All three must be numbers before any size is judged, so a body with x = -5 and no z is told
    // about the missing number and not about the negative one.
    for (size_t i = 0; i < 3; ++i) {
        const Json* value = member(body, names[i]);
        const auto number = value == nullptr ? std::nullopt : fields::number_value(*value);
        if (!number)
            return refused(std::string(key) + " requires numeric x, y, z");
        xyz[i] = *number;
    }
    // Written as a negated "all greater than zero" so that NaN is refused as well; testing each
    // for `<= 0.0` would let it through. Zero is refused too: a stock of 100, 50, 0 stops here.
    if (!(xyz[0] > 0.0 && xyz[1] > 0.0 && xyz[2] > 0.0))
        return refused(std::string(key) + " dimensions must be positive (got " +
                       lib_base::format_number_text(xyz[0]) + ", " +
                       lib_base::format_number_text(xyz[1]) + ", " +
                       lib_base::format_number_text(xyz[2]) + ")");
    // The upper limit is tested per axis, and the message names the axis as the key, a dot and the
    // letter, so the client can tell which of the three is too large.
    for (size_t i = 0; i < 3; ++i)
        if (auto out = support::distance_out_of_range(fmt::format("{}.{}", key, names[i]), xyz[i]))
            return refused(*out);
    return make_command<engine::Vec3>(
        engine::Vec3{xyz[0], xyz[1], xyz[2]},
        {"Set stock", std::string(key),
         [](const engine::Project& project) { return project.stock(); },
         [](engine::Project& project, engine::Vec3 stock) { project.set_stock(stock); },
         [](const engine::Vec3& stock) {
             // Goes through the records' own conversion, so a change to that form reaches the
             // event without an edit here.
             return records::vec3_to_value(records::Vec3{stock.x, stock.y, stock.z});
         }});
}

std::expected<SetupCommand, ApiResponse> build_set_xy_zero(const SetupRoutesState&,
                                                           const Json& body) {
    constexpr std::string_view key = setup_key<&Dto::xy_zero>;
    const Json* x = member(body, "x");
    const Json* y = member(body, "y");
    // Both members are looked up and converted before either is judged, because one message covers
    // a missing or non-numeric x, y or both.
    const auto x_number = x == nullptr ? std::nullopt : fields::number_value(*x);
    const auto y_number = y == nullptr ? std::nullopt : fields::number_value(*y);
    if (!x_number || !y_number)
        return refused(std::string(key) + " requires numeric x, y");
    // Plain values from here: g++ 12 cannot see through the optionals at -O1
    // and warns that their payloads may be read uninitialised.
    const double zero_x = x_number.value_or(0.0);
    const double zero_y = y_number.value_or(0.0);
    // Finiteness is settled before the length limits are applied. Unlike the stock sizes, a zero
    // point has no sign test here, so the limits alone decide about negative values.
    if (!std::isfinite(zero_x) || !std::isfinite(zero_y))
        return refused(std::string(key) + " x and y must be finite");
    if (auto out = support::length_out_of_range(fmt::format("{}.x", key), zero_x))
        return refused(*out);
    if (auto out = support::length_out_of_range(fmt::format("{}.y", key), zero_y))
        return refused(*out);
    // The pair travels as one value, so a single undo step restores x and y together even though
    // the engine's setter takes them separately.
    return make_command<engine::Xy>(
        engine::Xy{zero_x, zero_y},
        {"Set X/Y zero", std::string(key),
         [](const engine::Project& project) { return project.xy_zero(); },
         [](engine::Project& project, engine::Xy zero) { project.set_xy_zero(zero.x, zero.y); },
         [](const engine::Xy& zero) { return records::vec2_to_value(zero.x, zero.y); }});
}

std::expected<SetupCommand, ApiResponse> build_set_clearance(const SetupRoutesState&,
                                                             const Json& body) {
    // The template argument selects key and range at compile time. It must name the same member as
    // the event key below, or requests and events would use different keys.
    auto value = non_negative_number_field<&Dto::clearance>(body);
    if (!value)
        return std::unexpected(std::move(value.error()));
    // `number_value` is passed by name as the event writer.
    return make_command<double>(
        *value,
        {"Set clearance", std::string(setup_key<&Dto::clearance>),
         [](const engine::Project& project) { return project.clearance(); },
         [](engine::Project& project, double v) { project.set_clearance(v); }, number_value});
}

std::expected<SetupCommand, ApiResponse> build_set_safe_z(const SetupRoutesState&,
                                                          const Json& body) {
    // Same path as the clearance, with this member's own declared bound. Nothing here compares the
    // two settings with each other.
    auto value = non_negative_number_field<&Dto::safe_z>(body);
    if (!value)
        return std::unexpected(std::move(value.error()));
    return make_command<double>(
        *value, {"Set safe Z", std::string(setup_key<&Dto::safe_z>),
                 [](const engine::Project& project) { return project.safe_z(); },
                 [](engine::Project& project, double v) { project.set_safe_z(v); }, number_value});
}

std::expected<SetupCommand, ApiResponse> build_set_skim_lifts(const SetupRoutesState&,
                                                              const Json& body) {
    constexpr std::string_view key = setup_key<&Dto::skim_lifts>;
    const Json* value = member(body, key);
    // No conversion is made: 0, 1 and "true" are refused, and so is a missing key, all with the
    // same message.
    if (value == nullptr || !value->is_boolean())
        return refused(std::string(key) + " must be a boolean");
    return make_command<bool>(
        value->get<bool>(), {"Set skimming lifts", std::string(key),
                             [](const engine::Project& project) { return project.skim_lifts(); },
                             [](engine::Project& project, bool on) { project.set_skim_lifts(on); },
                             [](const bool& on) { return Json(on); }});
}

std::expected<SetupCommand, ApiResponse> build_set_z_datum(const SetupRoutesState&,
                                                           const Json& body) {
    constexpr std::string_view key = setup_key<&Dto::z_datum>;
    const Json* value = member(body, key);
    // A missing key, a value that is not a string and an unknown word all lead to nullopt and so
    // to the one message that lists the accepted words.
    const auto datum = value != nullptr && value->is_string()
                           ? engine::parse_z_datum(value->get_ref<const std::string&>())
                           : std::nullopt;
    if (!datum)
        return refused(fmt::format("{} must be {}", key, fmt::join(wire::kZDatumWords, " | ")));
    // The event writes the datum with the engine's to_string, the counterpart of the parse above,
    // so clients read back a word and not a number.
    return make_command<engine::ZDatum>(
        *datum, {"Set Z datum", std::string(key),
                 [](const engine::Project& project) { return project.z_datum(); },
                 [](engine::Project& project, engine::ZDatum d) { project.set_z_datum(d); },
                 [](const engine::ZDatum& d) { return Json(std::string(engine::to_string(d))); }});
}

std::expected<SetupCommand, ApiResponse> build_set_project_name(const SetupRoutesState&,
                                                                const Json& body) {
    // The name is declared with the project summary and not among the setup members, so setup_key
    // does not apply here.
    constexpr std::string_view key = wire::summary_field<&records::ProjectSummaryDto::name>().name;
    const Json* value = member(body, key);
    if (value == nullptr || !value->is_string())
        return missing_field(key);
    // Trimmed before any check, so a name of nothing but spaces counts as empty, outer spaces do
    // not use up the length limit, and " Bracket " is stored and announced as "Bracket".
    const std::string name(
        lib_base::unicode::trim_white_space(value->get_ref<const std::string&>()));
    if (name.empty())
        return refused(std::string(key) + " must not be empty");
    // This check builds its own message, so unlike its neighbours it needs no key in front.
    if (auto long_name = support::project_name_too_long(name))
        return refused(*long_name);
    // Every reserved character is ASCII, so a byte scan finds the first.
    if (name.find_first_of(kReservedNameChars) != std::string::npos)
        return refused(std::string(key) + " must not contain any of " +
                       std::string(kReservedNameChars));
    // The event carries the trimmed name, which may differ from what the client sent.
    return make_command<std::string>(
        name, {"Rename project", std::string(key),
               [](const engine::Project& project) { return project.name(); },
               [](engine::Project& project, std::string n) { project.set_name(std::move(n)); },
               [](const std::string& n) { return Json(n); }});
}

std::expected<SetupCommand, ApiResponse> build_set_notes(const SetupRoutesState&,
                                                         const Json& body) {
    constexpr std::string_view key = setup_key<&Dto::notes>;
    // Takes the same loose reading as the material: null is allowed, and a value that is not a
    // string becomes its JSON text.
    auto text = string_field_or_null(body, key);
    if (!text)
        return std::unexpected(std::move(text.error()));
    // Uses text_too_long, where the material uses name_too_long; the two helpers should not be
    // swapped when copying a builder.
    if (*text)
        if (auto long_text = support::text_too_long(key, **text))
            return refused(*long_text);
    // T is the optional itself, so null reaches the project as "no notes" and undo can restore
    // that state, distinct from an empty text.
    return make_command<std::optional<std::string>>(
        std::move(*text), {"Set notes", std::string(key),
                           [](const engine::Project& project) { return project.notes(); },
                           [](engine::Project& project, std::optional<std::string> notes) {
                               project.set_notes(std::move(notes));
                           },
                           text_value});
}

std::expected<SetupCommand, ApiResponse> build_set_project_entry_strategy(const SetupRoutesState&,
                                                                          const Json& body) {
    // The request carries the value under "strategy", while the event uses the declared key of the
    // setup member. A client cannot assume the same key for both.
    const Json* value = member(body, "strategy");
    if (value == nullptr || !value->is_object())
        return refused("strategy must be an EntryStrategy object");
    auto entry = operations::parse_entry_strategy(*value);
    if (!entry)
        return refused("invalid entry strategy: " + entry.error());
    using rid_uri::property::EntryStrategy;
    // T is the plain strategy and not an optional, so the command cannot hold "unset". Undoing the
    // first change therefore sets plunge explicitly, which this getter reads the same way as an
    // unset one.
    return make_command<EntryStrategy>(
        *entry, {"Set entry strategy", std::string(setup_key<&Dto::entry_strategy>),
                 [](const engine::Project& project) {
                     // An unset project strategy plunges, as the project record reads it.
                     return project.entry_strategy().value_or(EntryStrategy::plunge());
                 },
                 [](engine::Project& project, EntryStrategy e) { project.set_entry_strategy(e); },
                 [](const EntryStrategy& e) {
                     // Two steps: the engine's strategy becomes a record, and the record becomes
                     // JSON.
                     return records::entry_strategy_to_value(records::entry_strategy_dto(e));
                 }});
}

std::expected<SetupCommand, ApiResponse> build_set_work_offset(const SetupRoutesState&,
                                                               const Json& body) {
    constexpr std::string_view key = setup_key<&Dto::work_offset>;
    auto offset = work_offset_field(body, key);
    // The error is already a finished response, either the 400 for a missing key or the refusal
    // with the word list, and is passed on as it is.
    if (!offset)
        return std::unexpected(std::move(offset.error()));
    // T is the optional, so clearing the offset with null is an undoable edit like any other.
    return make_command<std::optional<engine::WorkOffset>>(
        *offset, {"Set work offset", std::string(key),
                  [](const engine::Project& project) { return project.work_offset(); },
                  [](engine::Project& project, std::optional<engine::WorkOffset> o) {
                      project.set_work_offset(o);
                  },
                  offset_value});
}

std::expected<SetupCommand, ApiResponse> build_set_back_work_offset(const SetupRoutesState&,
                                                                    const Json& body) {
    // The key is the one thing handed to the shared helper, and it makes the helper's messages
    // name this member and not the front one.
    constexpr std::string_view key = setup_key<&Dto::back_work_offset>;
    auto offset = work_offset_field(body, key);
    if (!offset)
        return std::unexpected(std::move(offset.error()));
    // Getter and setter must both be the back-side ones; with a mixed pair, undo would write one
    // offset's old value into the other.
    return make_command<std::optional<engine::WorkOffset>>(
        *offset, {"Set back work offset", std::string(key),
                  [](const engine::Project& project) { return project.back_work_offset(); },
                  [](engine::Project& project, std::optional<engine::WorkOffset> o) {
                      project.set_back_work_offset(o);
                  },
                  offset_value});
}

namespace {

// One member of an optimisation body into the engine's settings: a flag, or
// a number within the member's declared range. `name` is the declared key,
// `sent` the key as sent (the Z tolerance's older key reads as it).
std::optional<std::string> read_optimization_member(const Json& value, std::string_view sent,
                                                    const wire::FieldInfo&, bool& out) {
    // The overload is chosen by the type of the config member that the caller passes as `out`, so
    // a flag accepts only what read_bool accepts. On refusal `out` keeps its value.
    auto flag = fields::read_bool(value);
    if (!flag)
        return std::string(sent) + ": " + flag.error();
    out = *flag;
    return std::nullopt;
}

std::optional<std::string> read_optimization_member(const Json& value, std::string_view sent,
                                                    const wire::FieldInfo& field, double& out) {
    // A type refusal names the key as the client sent it, while the range refusal below uses the
    // declared name. The two differ only when the alias was sent.
    auto number = fields::read_f64(value);
    if (!number)
        return std::string(sent) + ": " + number.error();
    if (auto out_of_range =
            support::number_out_of_range(field.name, *number, field.range.min, field.range.max))
        return out_of_range;
    // Assigned after both checks, so a refused number never reaches the config.
    out = *number;
    return std::nullopt;
}

}  // namespace

std::expected<SetupCommand, ApiResponse> build_set_optimization(const SetupRoutesState&,
                                                                const Json& body) {
    engine::OptimizationConfig config;
    // The request replaces these settings as a whole and is not merged with the project's present
    // ones. A member left out ends as zero or false, so a body with just one tolerance switches
    // both flags off and sets the other numbers to 0.
    config.collinear_tolerance = 0.0;
    config.arc_fit_xy_tolerance = 0.0;
    config.arc_fit_z_tolerance = 0.0;
    config.arc_fit_min_arc_length = 0.0;
    config.arc_fit_min_arc_angle = 0.0;
    config.voxel_resolution = 0.0;
    config.cross_operation_ordering_enabled = false;
    config.auto_voxel_resolution = false;
    // The engine's settings carry the record's members under its names.
    static constexpr auto kFields = wire::optimization_fields<engine::OptimizationConfig>();
    // The declared name that the alias is translated to, taken from the declaration so that the
    // two cannot drift apart.
    constexpr std::string_view z_tolerance =
        wire::optimization_field<&engine::OptimizationConfig::arc_fit_z_tolerance>().name;
    // One flag per declared member, at the member's position in kFields, for finding a member that
    // is given twice.
    bool seen[std::tuple_size_v<decltype(kFields)>] = {};
    const auto invalid = [](std::string_view message) {
        return refused("invalid optimization config: " + std::string(message));
    };
    for (const auto& [key, value] : body.items()) {
        // The alias is translated before matching, so from here on it counts as the declared
        // member, in the duplicate test as well.
        const std::string_view name =
            key == wire::kArcFitZToleranceAlias ? z_tolerance : std::string_view(key);
        std::optional<std::string> refusal;
        size_t index = 0;
        // Walks all declared members for each key of the body, since their differing types rule
        // out a plain runtime lookup. A key that matches none leaves `refusal` empty and is passed
        // over.
        std::apply(
            [&](const auto&... field) {
                (
                    [&](const auto& one) {
                        // Counts before the name is tested, so `at` is right for skipped members
                        // too: when the third member matches, the first two have moved the index
                        // on and `at` is 2.
                        const size_t at = index++;
                        if (refusal || one.info.name != name)
                            return;
                        // Sending both the alias and the declared key leads here. Without this
                        // test, the later of the two would win silently.
                        if (seen[at]) {
                            refusal = "duplicate field `" + std::string(name) + "`";
                            return;
                        }
                        seen[at] = true;
                        // The member pointer gives a bool or a double of the config, and that type
                        // selects the reading overload at compile time.
                        refusal =
                            read_optimization_member(value, key, one.info, config.*one.member);
                    }(field),
                    ...);
            },
            kFields);
        // Returning in the middle of the loop is harmless to the project, because `config` is
        // local and goes into a command only after the last key has passed.
        if (refusal)
            return invalid(*refusal);
    }
    return make_command<engine::OptimizationConfig>(
        config,
        {"Set optimization", std::string(setup_key<&Dto::optimization>),
         [](const engine::Project& project) { return project.optimization(); },
         [](engine::Project& project, engine::OptimizationConfig c) {
             // The whole config is set in one call, so undo brings back every setting of the
             // earlier one together.
             project.set_optimization(c);
         },
         [](const engine::OptimizationConfig& c) {
             return records::optimization_config_to_value(records::optimization_config_dto(c));
         }});
}

// ---- the route table ----

std::vector<server::RouteEntry> setup_routes(std::shared_ptr<const SetupRoutesState> state) {
    std::vector<server::RouteEntry> routes;
    // Wraps a builder in the shared setup_route. Each handler holds its own copy of the shared
    // pointer, so the state stays alive as long as some route does, even after the caller has
    // dropped its pointer.
    const auto field_route = [&](std::string_view path, std::string_view operation,
                                 SetupBuilder builder) {
        routes.push_back({path, operation,
                          [state, builder = std::move(builder)](const ApiRequest& request) {
                              return setup_route(*state, request, builder);
                          },
                          server::Method::Put});
    };
    // Registered without field_route because its handler must look at "initial" and may apply the
    // command as a starting one.
    routes.push_back(
        {"/projects/{id}/setup/machine", "setMachine",
         [state](const ApiRequest& request) { return set_machine_route(*state, request); },
         server::Method::Put});
    field_route("/projects/{id}/setup/material", "setMaterial", build_set_material);
    field_route("/projects/{id}/setup/stock", "setStock", build_set_stock);
    field_route("/projects/{id}/setup/xy-zero", "setXyZero", build_set_xy_zero);
    field_route("/projects/{id}/setup/clearance", "setClearance", build_set_clearance);
    field_route("/projects/{id}/setup/safe-z", "setSafeZ", build_set_safe_z);
    field_route("/projects/{id}/setup/skim-lifts", "setSkimLifts", build_set_skim_lifts);
    field_route("/projects/{id}/setup/z-datum", "setZDatum", build_set_z_datum);
    field_route("/projects/{id}/setup/name", "setProjectName", build_set_project_name);
    field_route("/projects/{id}/setup/notes", "setNotes", build_set_notes);
    field_route("/projects/{id}/setup/entry-strategy", "setProjectEntryStrategy",
                build_set_project_entry_strategy);
    field_route("/projects/{id}/setup/work-offset", "setWorkOffset", build_set_work_offset);
    field_route("/projects/{id}/setup/back-work-offset", "setBackWorkOffset",
                build_set_back_work_offset);
    field_route("/projects/{id}/setup/optimization", "setOptimization", build_set_optimization);
    // For handlers that do the whole request themselves, from finding the project to the answer.
    // `body` is the handler function here, not a request body.
    const auto own_route = [&](std::string_view path, std::string_view operation, auto body) {
        routes.push_back(
            {path, operation,
             [state, body](const ApiRequest& request) { return body(*state, request); },
             server::Method::Put});
    };
    // set_keep_outs does not fit a SetupBuilder: it builds a list command that can be refused
    // while it is applied, where the single-setting commands cannot.
    own_route("/projects/{id}/setup/keep-outs", "setKeepOuts", set_keep_outs);
    own_route("/projects/{id}/setup/waste-areas", "setWasteAreas", set_waste_areas);
    own_route("/projects/{id}/setup/two-sided", "setTwoSided", set_two_sided);
    return routes;
}

}  // namespace velloran_server::http::project::setup
