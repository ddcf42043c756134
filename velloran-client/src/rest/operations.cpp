/*
 * Reads a project's operations and the geometry that belongs to them, and builds the path of a
 * single operation. The operation list is returned together with the project revision from a
 * response header, so that a caller knows which state the list describes. A list without a
 * readable revision is therefore an error and not a partial result. The geometry reads share
 * get_optional, where an absent answer is a normal outcome.
 */
#include "velloran_client/rest/operations.hpp"

#include <charconv>
#include <utility>

namespace velloran_client::rest {

namespace {

constexpr std::string_view kRevisionHeader = "X-Project-Revision";

// Compares header names without regard to ASCII case, as HTTP requires. The length check comes
// first and keeps b[i] in range.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Accepts a whole decimal number with optional blanks around it and an optional sign: " +12 " is
// trimmed to "+12", loses the plus and gives 12, and "-3" gives -3. Empty text, "12a" and values
// beyond int64_t give nullopt.
std::optional<int64_t> parse_revision(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    // from_chars takes a minus sign but not a plus; the digits after either
    // must stand alone ("+-5" and a lone sign are not numbers).
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
        return std::nullopt;
    }
    // text cannot be empty here, because digits, which is part of it, was just found to hold a
    // digit.
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing characters, at which from_chars would stop without an error.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Dresses a fault in the answer as an API error, so callers handle it like other failures. The
// status is the one the response really had, which may well be a success code.
ClientError revision_error(uint16_t status, std::string_view path) {
    ApiError api;
    api.kind = ApiErrorKind::Other;
    api.status = status;
    api.error = ErrorDto{
        "internal",
        "response to GET " + std::string(path) + " carries no " + std::string(kRevisionHeader),
        std::nullopt, std::nullopt};
    return ClientError::from_api(std::move(api));
}

template <class T>
ClientResult<std::optional<T>> get_optional(const ApiClient& client, const std::string& path) {
    auto response = send_get(client, path);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_optional_answer<T>(*response);
}

}  // namespace

std::string operation_path(std::string_view project_id, std::string_view operation_id) {
    std::string path = "/projects/";
    path.append(project_id).append("/operations/").append(operation_id);
    return path;
}

// The first header with this name decides. A value that does not parse gives nullopt, just as a
// missing header does.
std::optional<int64_t> read_revision_header(std::span<const Header> headers) {
    for (const auto& [name, value] : headers) {
        if (same_name(name, kRevisionHeader)) {
            return parse_revision(value);
        }
    }
    return std::nullopt;
}

ClientResult<OperationsAtRevision> fetch_operations_with_revision(const ApiClient& client,
                                                                  std::string_view project_id) {
    const std::string path = "/projects/" + std::string(project_id) + "/operations";
    auto response = send_get(client, path);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    // The list is read before the header, so an answer that cannot be read as a list reports that
    // error and not a missing revision.
    auto operations = read_list_answer<records::OperationDto>(*response);
    if (!operations) {
        return std::unexpected(std::move(operations.error()));
    }
    const auto revision = read_revision_header(response->headers);
    if (!revision) {
        return std::unexpected(revision_error(response->status, path));
    }
    // Both values come from one response, which is what ties the list to its revision.
    return OperationsAtRevision{std::move(*operations), *revision};
}

ClientResult<std::optional<records::PolygonSetDto>> fetch_operation_region(
    const ApiClient& client, std::string_view project_id, std::string_view operation_id) {
    return get_optional<records::PolygonSetDto>(
        client, operation_path(project_id, operation_id) + "/region");
}

ClientResult<std::optional<records::SurfaceGeometryDto>> fetch_surface_geometry(
    const ApiClient& client, std::string_view project_id, std::string_view operation_id) {
    return get_optional<records::SurfaceGeometryDto>(
        client, operation_path(project_id, operation_id) + "/surface/geometry");
}

}  // namespace velloran_client::rest
