/*
 * Turns a client's text into a typed ClientFrame or an error message, and a ServerFrame into JSON
 * text. Incoming text passes a blank check and a depth-limited parse, then its "type" string picks
 * the reader for the remaining fields; the first failure ends the work with a message that can be
 * sent back. Outgoing frames go through a visitor that writes the members of whichever alternative
 * is held. No state is kept between calls.
 */
#include "velloran_server/ws/frames.hpp"

#include <limits>

#include "json/emitter.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_server/common/client_text.hpp"

namespace velloran_server::ws {
namespace {

using Json = nlohmann::ordered_json;

// Thrown from the parser callback to stop a parse that nests too deep;
// returning false from the callback would only drop the value.
struct TooDeep {};

// The depth counts containers open at the same moment, not containers in total: [[1],[2]] reaches
// 2, because closing [1] brings the count back to 1 before [2] opens. Nesting of exactly
// kMaxFrameDepth is accepted, and one level more throws.
[[nodiscard]] std::expected<Json, std::string> read_json(std::string_view text) {
    int depth = 0;
    const auto limit_depth = [&depth](int /*parser depth*/, Json::parse_event_t event, Json&) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                if (++depth > kMaxFrameDepth)
                    throw TooDeep{};
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                --depth;
                break;
            default:
                break;
        }
        return true;
    };
    // The parse_error handler has to stand before the one for Json::exception, its base class, or
    // the byte position would be lost. TooDeep belongs to neither, so it needs a handler of its
    // own.
    try {
        return Json::parse(text.begin(), text.end(), limit_depth);
    } catch (const TooDeep&) {
        return std::unexpected("malformed JSON: nesting deeper than " +
                               std::to_string(kMaxFrameDepth) + " levels");
    } catch (const Json::parse_error& error) {
        // The reader's own text names its internals and repeats the input;
        // the position is what a client can use.
        return std::unexpected("malformed JSON: syntax error at byte " +
                               std::to_string(error.byte));
    } catch (const Json::exception&) {
        return std::unexpected(std::string("malformed JSON: the text cannot be read"));
    }
}

// The result points into the object, so it is usable only while that object lives unchanged. A
// missing key and a value of another type both give null, so callers report the two alike.
const std::string* string_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    return &it->get_ref<const std::string&>();
}

[[nodiscard]] std::expected<ClientFrame, std::string> read_resync_fields(const Json& object) {
    const std::string* project_id = string_member(object, "project_id");
    if (!project_id)
        return std::unexpected("resync requires project_id");
    const auto it = object.find("since_revision");
    const char* const kBadRevision = "resync requires integer since_revision";
    if (it == object.end())
        return std::unexpected(kBadRevision);
    // Unsigned is tested first because is_number_integer is also true for unsigned values:
    // 9223372036854775808 would pass there and no longer fit int64_t. The range check turns it
    // away, while 5 is accepted here and -5 by the signed branch below. A number such as 3.0 is a
    // float and matches neither branch.
    if (it->is_number_unsigned()) {
        const auto value = it->get<uint64_t>();
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::unexpected(kBadRevision);
        return frames::Resync{*project_id, static_cast<int64_t>(value)};
    }
    if (it->is_number_integer())
        return frames::Resync{*project_id, it->get<int64_t>()};
    return std::unexpected(kBadRevision);
}

// A string project_id wins over any channel sent with it. One that is not a string counts as
// absent, so {"project_id":7,"channel":"library"} selects the library channel.
[[nodiscard]] std::expected<SubscriptionTarget, std::string> read_subscription_target(
    const Json& object, const std::string& type) {
    if (const std::string* project_id = string_member(object, "project_id"))
        return SubscriptionTarget{SubscriptionTarget::Kind::Project, *project_id};
    if (const std::string* channel = string_member(object, "channel")) {
        if (*channel == "library")
            return SubscriptionTarget{SubscriptionTarget::Kind::Library, {}};
        if (*channel == "projects")
            return SubscriptionTarget{SubscriptionTarget::Kind::Projects, {}};
    }
    return std::unexpected(type + R"( requires project_id or channel="library"|"projects")");
}

// Puts an optional string under its key only when it has a value.
template <class E>
void insert_string_field(E& e, std::string_view key, const std::optional<std::string>& value) {
    // An absent value leaves the key out altogether instead of writing null; an empty string is
    // still written.
    if (!value)
        return;
    e.key(key);
    e.string(*value);
}

// Writes members only; encode_server_frame supplies the braces around them. Each key must be
// followed by exactly one value, and the order of the calls is the order in the text. std::visit
// needs an overload for every alternative of ServerFrame, so a new frame type does not compile
// until it is handled here.
struct FrameWriter {
    json::TextEmitter& e;

    void operator()(const frames::Ack& f) {
        e.key("type");
        e.string("ack");
        e.key("for");
        e.string(f.for_type);
        e.key("ok");
        e.boolean(f.ok);
        insert_string_field(e, "project_id", f.project_id);
        insert_string_field(e, "channel", f.channel);
        // Tests for presence, not for a nonzero number, so revision 0 is still written.
        if (f.revision) {
            e.key("revision");
            e.integer(*f.revision);
        }
    }
    void operator()(const frames::Error& f) {
        e.key("type");
        e.string("error");
        insert_string_field(e, "for", f.for_type);
        e.key("code");
        e.string(f.code);
        e.key("message");
        e.string(f.message);
        insert_string_field(e, "project_id", f.project_id);
    }
    void operator()(const frames::Ping& f) {
        e.key("type");
        e.string("ping");
        e.key("ts");
        e.string(lib_service::format_rfc3339(f.time));
    }
    void operator()(const frames::ProjectEventFrame& f) {
        e.key("type");
        // The type comes from the frame, so one struct carries differently named events,
        // project.snapshot among them.
        e.string(f.type);
        e.key("project_id");
        e.string(f.project_id);
        e.key("revision");
        e.integer(f.revision);
        e.key("ts");
        e.string(lib_service::format_rfc3339(f.time));
        e.key("data");
        e.value(f.data);
    }
    void operator()(const frames::ChannelEventFrame& f) {
        e.key("type");
        e.string(f.type);
        e.key("ts");
        e.string(lib_service::format_rfc3339(f.time));
        e.key("data");
        e.value(f.data);
    }
};

// Keeps absent and empty apart: nullopt stays nullopt, while an empty view becomes an empty
// string.
std::optional<std::string> copy(std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

}  // namespace

std::expected<ClientFrame, std::string> parse_client_frame(std::string_view text) {
    // Blank text is caught before the parser, which would otherwise report it as a syntax error.
    if (lib_base::unicode::trim_white_space(text).empty())
        return std::unexpected("empty body");
    auto parsed = read_json(text);
    if (!parsed)
        return std::unexpected(std::move(parsed.error()));
    const Json& object = *parsed;
    if (!object.is_object())
        return std::unexpected("frame must be a JSON object");
    const std::string* type = string_member(object, "type");
    if (!type)
        return std::unexpected("missing required field: type");
    // A pong needs no other field, and extra ones are ignored.
    if (*type == "pong")
        return frames::Pong{};
    if (*type == "resync")
        return read_resync_fields(object);
    if (*type == "subscribe" || *type == "unsubscribe") {
        // Both requests share one target reader; the type is passed along so that its error text
        // names the request that failed.
        auto target = read_subscription_target(object, *type);
        if (!target)
            return std::unexpected(std::move(target.error()));
        if (*type == "subscribe")
            return frames::Subscribe{std::move(*target)};
        return frames::Unsubscribe{std::move(*target)};
    }
    return std::unexpected("unknown type: " + common::quote_client_text(*type));
}

std::string encode_server_frame(const ServerFrame& frame) {
    std::string out;
    json::TextEmitter emitter(out);
    emitter.begin_object();
    std::visit(FrameWriter{emitter}, frame);
    emitter.end_object();
    return out;
}

// Sets ok to true in every case; refusals are built by error_frame instead.
frames::Ack ack_frame(std::string_view for_type, std::optional<std::string_view> project_id,
                      std::optional<std::string_view> channel, std::optional<int64_t> revision) {
    return frames::Ack{std::string(for_type), true, copy(project_id), copy(channel), revision};
}

frames::Error error_frame(std::optional<std::string_view> for_type, std::string_view code,
                          std::string_view message, std::optional<std::string_view> project_id) {
    return frames::Error{copy(for_type), std::string(code), std::string(message), copy(project_id)};
}

}  // namespace velloran_server::ws
