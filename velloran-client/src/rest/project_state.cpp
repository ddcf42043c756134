/*
 * Turns an HTTP response into an optional project state by handing it to the shared
 * optional-answer reader.
 */
#include "velloran_client/rest/project_state.hpp"

#include <utility>

namespace velloran_client::rest {

ClientResult<std::optional<records::ProjectStateDto>> read_project_state_dto(
    const HttpResponse& response) {
    return read_optional_answer<records::ProjectStateDto>(response);
}

}  // namespace velloran_client::rest
