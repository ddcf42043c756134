#pragma once
// What every read of an arbitrary client frame must hold, shared by the
// libFuzzer harness and the test that replays its corpus: the reader never
// throws; a frame it accepts is a JSON object whose `type` names it, with the
// fields that type requires; a frame it refuses gets one of its own messages.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/ws/frames.hpp"

namespace velloran_server::ws::fuzz {

inline bool known_refusal(const std::string& message) {
    static constexpr std::string_view kExact[] = {
        "empty body",
        "frame must be a JSON object",
        "missing required field: type",
        "resync requires project_id",
        "resync requires integer since_revision",
        R"(subscribe requires project_id or channel="library"|"projects")",
        R"(unsubscribe requires project_id or channel="library"|"projects")",
    };
    for (std::string_view exact : kExact) {
        if (message == exact)
            return true;
    }
    return message.starts_with("malformed JSON: ") || message.starts_with("unknown type: ");
}

// The first broken rule, or the empty text.
inline std::string check_client_frame(std::string_view text) {
    std::expected<ClientFrame, std::string> frame;
    try {
        frame = parse_client_frame(text);
    } catch (...) {
        return "the reader threw";
    }
    if (!frame) {
        if (!known_refusal(frame.error()))
            return "unknown refusal: " + frame.error();
        // Client text is quoted up to 200 characters of at most 4 bytes.
        if (frame.error().size() > 64 + 4 * http::support::kMaxQuotedChars + 3)
            return "refusal quotes too much: " + frame.error().substr(0, 300);
        // The reader's own exception text, not the client's quoted back.
        if (frame.error().find("json.exception") != std::string::npos &&
            text.find("json.exception") == std::string_view::npos)
            return "refusal passes the reader's text on: " + frame.error();
        return {};
    }
    // An accepted frame is a JSON object with a string type; parse it again
    // (no depth limit is needed: the reader already accepted it).
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (...) {
        return "accepted a frame that is not JSON";
    }
    if (!value.is_object() || !value.contains("type") || !value["type"].is_string())
        return "accepted a frame without a string type";
    const std::string type = value["type"];
    if (std::holds_alternative<frames::Pong>(*frame))
        return type == "pong" ? "" : "pong from type " + type;
    if (const auto* resync = std::get_if<frames::Resync>(&*frame)) {
        if (type != "resync" || !value["project_id"].is_string() ||
            value["project_id"] != resync->project_id ||
            !value["since_revision"].is_number_integer())
            return "resync fields do not match the text";
        return {};
    }
    const SubscriptionTarget& target = std::holds_alternative<frames::Subscribe>(*frame)
                                           ? std::get<frames::Subscribe>(*frame).target
                                           : std::get<frames::Unsubscribe>(*frame).target;
    if (type != "subscribe" && type != "unsubscribe")
        return "subscription from type " + type;
    if (target.kind == SubscriptionTarget::Kind::Project &&
        (!value["project_id"].is_string() || value["project_id"] != target.project_id))
        return "project target does not match project_id";
    return {};
}

}  // namespace velloran_server::ws::fuzz
