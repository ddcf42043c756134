// The push of the user's generation preferences to the server.

#include <cstdint>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "lib_base/log.hpp"
#include "velloran_client/records/field.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/write.hpp"
#include "velloran_ui_app/context/context.hpp"

namespace velloran_ui_app::context {

// The settings the server has in effect, as it answers them. Each key may
// be missing; the window reads them only to check the answer.
struct GenerationPreferencesDto {
    std::string execution_strategy;
    bool auto_generate_toolpaths = false;
    int64_t generation_debounce_ms = 0;
};

const velloran_client::records::RecordSpec& record_spec(
    std::type_identity<GenerationPreferencesDto>) {
    using velloran_client::records::field;
    static constexpr velloran_client::records::FieldSpec kFields[] = {
        field<&GenerationPreferencesDto::execution_strategy>("execution_strategy"),
        field<&GenerationPreferencesDto::auto_generate_toolpaths>("auto_generate_toolpaths"),
        field<&GenerationPreferencesDto::generation_debounce_ms>("generation_debounce_ms"),
    };
    static constexpr velloran_client::records::RecordSpec kSpec{
        "GenerationPreferences", "struct GenerationPreferences", kFields};
    return kSpec;
}

namespace {

namespace rest = velloran_client::rest;
using velloran_client::ClientError;

constexpr std::string_view kRoute = "/preferences/generation";

rest::ClientResult<void> put_generation_preferences(const rest::ApiClient& client,
                                                    const prefs::Preferences& values) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["execution_strategy"] = values.generation_execution;
    body["auto_generate_toolpaths"] = values.generation_auto;
    body["generation_debounce_ms"] = values.generation_debounce_ms;
    auto request = rest::new_write_request(client, "PUT", kRoute, body);
    if (!request)
        return std::unexpected(std::move(request.error()));
    auto response = rest::send_with_retries(client, *request);
    if (!response)
        return std::unexpected(std::move(response.error()));
    auto answer = rest::read_optional_answer<GenerationPreferencesDto>(*response);
    if (!answer)
        return std::unexpected(std::move(answer.error()));
    if (!*answer)
        return std::unexpected(
            ClientError::invalid_state("the server answered with an empty body"));
    return {};
}

}  // namespace

void apply_generation_preferences(const rest::ApiClient& client,
                                  const prefs::PreferencesController& preferences) {
    // Copied under the record's lock; the exchange runs without it.
    const prefs::Preferences values = preferences.current_preferences();
    auto pushed = put_generation_preferences(client, values);
    if (!pushed)
        lib_base::log::warn(kLogTarget, "cannot set how toolpaths generate: {}",
                            velloran_client::fmt_client_error(pushed.error()));
}

void push_generation_preferences(const std::shared_ptr<AppContext>& context,
                                 const std::optional<lib_ui_kit::Executor>& executor) {
    // The client is taken when the push runs, so a connection made or lost
    // meanwhile counts; the slot's lock is held only while it is copied.
    auto push = [context] {
        if (std::shared_ptr<const rest::ApiClient> client = context->connection.client())
            apply_generation_preferences(*client, *context->preferences);
    };
    if (executor && *executor) {
        (*executor)(std::move(push));
        return;
    }
    push();
}

}  // namespace velloran_ui_app::context
