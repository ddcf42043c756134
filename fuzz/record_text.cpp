// Fuzz harness of the client's reader of answer text (velloran-client): the
// text read as any JSON value, with nlohmann's parser as the oracle (a text
// the reader accepts parses there to the same values with the same key
// order; one it refuses that nlohmann accepts is refused only for nesting
// beyond 128 levels, a number beyond the float range, a byte-order mark or a
// NUL byte, which nlohmann's reader takes for the end of the text),
// and read as the operation-side records, the project state (its project
// record set aside and read after the walk) and the answers of the typed
// calls (library tools and presets, the operation catalogue, tab positions,
// path geometry, the save answer) and of the library replica's reads
// (machines, materials, the tool import, the tuning grid), each of which the
// walker of the parsed value reads to the same record. Every refusal is one line.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_client/records/group.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/operation_type.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/records/path_geometry.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_client/records/tab_positions.hpp"
#include "velloran_client/records/tuning_grid.hpp"
#include "velloran_client/rest/setup.hpp"

namespace {

using velloran_client::records::JsonValue;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool same_number(const JsonValue& ours, const JsonValue& theirs) {
    if (ours.is_number_float() || theirs.is_number_float()) {
        // "-0" is a float here and the integer 0 there.
        if (ours.is_number_float() && theirs.is_number_integer()) {
            return ours.get<double>() == 0.0 && std::signbit(ours.get<double>()) &&
                   theirs.get<int64_t>() == 0;
        }
        return ours.is_number_float() && theirs.is_number_float() &&
               ours.get<double>() == theirs.get<double>();
    }
    return ours.type() == theirs.type() && ours == theirs;
}

bool same(const JsonValue& ours, const JsonValue& theirs) {
    if (ours.is_number() && theirs.is_number()) {
        return same_number(ours, theirs);
    }
    if (ours.type() != theirs.type()) {
        return false;
    }
    if (ours.is_object()) {
        if (ours.size() != theirs.size()) {
            return false;
        }
        auto a = ours.begin();
        auto b = theirs.begin();
        for (; a != ours.end(); ++a, ++b) {
            if (a.key() != b.key() || !same(*a, *b)) {
                return false;
            }
        }
        return true;
    }
    if (ours.is_array()) {
        if (ours.size() != theirs.size()) {
            return false;
        }
        for (size_t i = 0; i < ours.size(); ++i) {
            if (!same(ours[i], theirs[i])) {
                return false;
            }
        }
        return true;
    }
    return ours == theirs;
}

bool one_line(const std::string& message) {
    return message.find('\n') == std::string::npos;
}

template <class T>
void check_record(std::string_view text, bool parsed, const JsonValue& theirs) {
    const auto from_text = velloran_client::records::read_text<T>(text);
    if (!from_text) {
        check(one_line(from_text.error().message));
        return;
    }
    check(parsed);
    const auto from_value = velloran_client::records::read_value<T>(theirs);
    check(from_value.has_value());
    check(*from_value == *from_text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = velloran_client::records::read_json_text(text);
    const JsonValue theirs = JsonValue::parse(text, nullptr, false);
    const bool parsed = !theirs.is_discarded();
    if (ours) {
        check(parsed);
        check(same(*ours, theirs));
    } else {
        const std::string& message = ours.error().message;
        check(one_line(message));
        if (parsed) {
            check(message.starts_with("recursion limit exceeded") ||
                  message.starts_with("number out of range") || text.starts_with("\xEF\xBB\xBF") ||
                  text.find('\0') != std::string_view::npos);
        }
    }
    check_record<std::vector<velloran_client::records::OperationDto>>(text, ours.has_value(),
                                                                      theirs);
    check_record<std::vector<velloran_client::records::PathDto>>(text, ours.has_value(), theirs);
    check_record<std::vector<velloran_client::records::GroupDto>>(text, ours.has_value(), theirs);
    check_record<velloran_client::records::PathGroupDto>(text, ours.has_value(), theirs);
    check_record<velloran_client::records::PathModifierDto>(text, ours.has_value(), theirs);
    check_record<velloran_client::records::TabsSpecDto>(text, ours.has_value(), theirs);
    check_record<velloran_client::records::ProjectStateDto>(text, ours.has_value(), theirs);
    check_record<velloran_client::records::ProjectDto>(text, ours.has_value(), theirs);
    check_record<std::vector<velloran_client::records::ToolPresetDto>>(text, ours.has_value(),
                                                                       theirs);
    check_record<std::vector<velloran_client::records::ToolDto>>(text, ours.has_value(), theirs);
    check_record<std::vector<velloran_client::records::OperationTypeDto>>(text, ours.has_value(),
                                                                          theirs);
    check_record<velloran_client::records::TabPositionsDto>(text, ours.has_value(), theirs);
    check_record<velloran_client::records::PathGeometryDto>(text, ours.has_value(), theirs);
    check_record<velloran_client::rest::SaveResponse>(text, ours.has_value(), theirs);
    check_record<std::vector<velloran_client::records::MachineDto>>(text, ours.has_value(), theirs);
    check_record<std::vector<velloran_client::records::MaterialDto>>(text, ours.has_value(),
                                                                     theirs);
    check_record<velloran_client::records::ToolImportDto>(text, ours.has_value(), theirs);
    check_record<velloran_client::records::MaterialTuningGridResponse>(text, ours.has_value(),
                                                                       theirs);
    return 0;
}
