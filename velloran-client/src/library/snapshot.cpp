/*
 * Fetches the four library lists one after another and joins them into a snapshot. The first
 * failure is returned and the lists fetched so far are dropped, so a caller never gets a partly
 * filled library. The lists come from separate requests, so they need not describe the same
 * instant.
 */
#include "velloran_client/library/snapshot.hpp"

#include <utility>

#include "velloran_client/rest/library.hpp"

namespace velloran_client::library {

namespace {

template <class T>
rest::ClientResult<std::vector<T>> fetch_list(const rest::ApiClient& client,
                                              std::string_view path) {
    auto response = rest::send_get(client, path);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return rest::read_list_answer<T>(*response);
}

template <class T>
rest::ClientResult<std::vector<T>> or_empty(
    rest::ClientResult<std::optional<std::vector<T>>> list) {
    // Keeps two cases apart: a failed request stays an error, while a successful answer without a
    // list becomes an empty one.
    if (!list) {
        return std::unexpected(std::move(list.error()));
    }
    return *list ? std::move(**list) : std::vector<T>();
}

}  // namespace

rest::ClientResult<LibrarySnapshot> fetch_library(const rest::ApiClient& client) {
    LibrarySnapshot out;
    auto machines = fetch_list<MachineDto>(client, rest::kMachines);
    if (!machines) {
        return std::unexpected(std::move(machines.error()));
    }
    auto tools = or_empty(rest::fetch_tools(client, rest::kTools));
    if (!tools) {
        return std::unexpected(std::move(tools.error()));
    }
    auto materials = fetch_list<MaterialDto>(client, rest::kMaterials);
    if (!materials) {
        return std::unexpected(std::move(materials.error()));
    }
    auto presets = or_empty(rest::fetch_tool_presets(client, rest::kToolPresets));
    if (!presets) {
        return std::unexpected(std::move(presets.error()));
    }
    // Filled in after all four requests have succeeded.
    out.machines = std::move(*machines);
    out.tools = std::move(*tools);
    out.materials = std::move(*materials);
    out.tool_presets = std::move(*presets);
    return out;
}

}  // namespace velloran_client::library
