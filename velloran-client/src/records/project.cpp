#include "velloran_client/records/project.hpp"

#include <tuple>

#include <fmt/format.h>

#include "records/set_aside.hpp"
#include "records/wire_reader_table.hpp"
#include "velloran_wire/project.hpp"
#include "velloran_wire/setup.hpp"

namespace velloran_client::records {

namespace wire = velloran_wire;

namespace {

constexpr std::string_view kProjectState = "struct ProjectStateDto";

// The state's own lists, each read as it is met, each once.
class StateLists {
  public:
    explicit StateLists(ProjectStateDto& out) : out_(out) {}

    template <class Reader, class Read>
    bool take(Reader& in, std::string_view key, bool& taken, Read&& read) {
        int index = 0;
        if (key == "parts") {
            index = 0;
        } else if (key == "groups") {
            index = 1;
        } else if (key == "operations") {
            index = 2;
        } else {
            return true;
        }
        taken = true;
        if (seen_[index]) {
            return in.fail(fmt::format("duplicate field `{}`", key));
        }
        seen_[index] = true;
        switch (index) {
            case 0:
                return read(out_.parts);
            case 1:
                return read(out_.groups);
            default:
                return read(out_.operations);
        }
    }

  private:
    ProjectStateDto& out_;
    bool seen_[3] = {false, false, false};
};

}  // namespace

const RecordSpec& record_spec(std::type_identity<ProjectSummaryDto>) {
    static constexpr auto kWire = wire::project_summary_fields<ProjectSummaryDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"ProjectSummaryDto", "struct ProjectSummaryDto", kFields};
    return kSpec;
}

// The summary's keys, then the setup's, in one object.
const RecordSpec& record_spec(std::type_identity<ProjectDto>) {
    static constexpr auto kWire = std::tuple_cat(wire::project_summary_fields<ProjectDto>(),
                                                 wire::project_setup_fields<ProjectDto>());
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"ProjectDto", "struct ProjectDto", kFields};
    return kSpec;
}

std::optional<size_t> project_dto_field(std::string_view key) {
    return field_number(spec_of<ProjectDto>(), key);
}

ReadResult<ProjectDto> read_project_dto_flattened(std::span<const SetAsideEntry> entries) {
    ValueReader in;
    ProjectDto out;
    if (!read_record_entries(in, entries, spec_of<ProjectDto>(), &out)) {
        return std::unexpected(in.error());
    }
    return out;
}

bool read_project_dto(TextReader& in, ProjectDto& out) {
    return read_from(in, out);
}

bool ProjectStateCodec::read_text(TextReader& in, ProjectStateDto& out) {
    StateLists lists(out);
    return detail::read_text_setting_aside(
        in, kProjectState, spec_of<ProjectDto>(), &out.project,
        [&](TextReader& at, std::string_view key, bool& taken) {
            return lists.take(at, key, taken, [&](auto& list) { return read_from(at, list); });
        });
}

bool ProjectStateCodec::read_value(ValueReader& in, const JsonValue& value, ProjectStateDto& out) {
    StateLists lists(out);
    return detail::read_value_setting_aside(
        in, value, kProjectState, spec_of<ProjectDto>(), &out.project,
        [&](ValueReader& at, std::string_view key, const JsonValue& item, bool& taken) {
            return lists.take(at, key, taken, [&](auto& list) {
                using List = std::remove_reference_t<decltype(list)>;
                return CodecFor<List>::read_value(at, item, list);
            });
        });
}

ReadResult<ProjectStateDto> read_project_state_value(const JsonValue& value) {
    return read_value<ProjectStateDto>(value);
}

}  // namespace velloran_client::records
