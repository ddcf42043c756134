#include "velloran_client/rest/project_state.hpp"

#include <utility>

namespace velloran_client::rest {

ClientResult<std::optional<records::ProjectStateDto>> read_project_state_dto(
    const HttpResponse& response) {
    if (!is_success(response.status)) {
        return std::unexpected(read_api_error(response));
    }
    if (response.body.empty()) {
        return std::optional<records::ProjectStateDto>();
    }
    auto state = records::read_text<records::ProjectStateDto>(response.body);
    if (!state) {
        return std::unexpected(malformed_response_error(response.status, state.error()));
    }
    return std::optional<records::ProjectStateDto>(std::move(*state));
}

}  // namespace velloran_client::rest
