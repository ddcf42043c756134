/*
 * Turns the diagnostics report into JSON text and back. Reading is driven by the record_spec
 * tables, which name each key, the member it fills and the codec to use. Writing goes through
 * separate hand-written functions that build a JSON tree from the inside out. The two sides share
 * no list of keys, so a field added, renamed or removed on one side has to be changed on the other
 * as well.
 */
#include "velloran_client/records/diagnostics.hpp"

#include <limits>

namespace velloran_client::records {

namespace {

// The depths of undo and redo are named "usize" in range errors.
struct UsizeCodec {
    static constexpr IntRange kRange{"usize", 0, std::numeric_limits<uint64_t>::max()};
    static bool read_text(TextReader& in, uint64_t& out) {
        Number n;
        if (!read_integer_text(in, kRange, n)) {
            return false;
        }
        // Taken over only after the range check has passed, so out is untouched on failure.
        out = n.u64;
        return true;
    }
    static bool read_value(ValueReader& in, const JsonValue& value, uint64_t& out) {
        Number n;
        if (!read_integer_value(in, value, kRange, n)) {
            return false;
        }
        // Reading u64 alone is enough: read_integer_value stores every value from zero up in that
        // member, and negative ones fail the lower bound of 0. A parsed -1, for example, is
        // refused with "invalid value: integer `-1`, expected usize".
        out = n.u64;
        return true;
    }
};

// Absent text becomes an explicit null, so the key still appears in the output.
JsonValue optional_text(const std::optional<std::string>& text) {
    return text ? JsonValue(*text) : JsonValue();
}

JsonValue server_value(const ServerInfoDto& r) {
    JsonValue out = JsonValue::object();
    out["version"] = r.version;
    out["os"] = r.os;
    out["arch"] = r.arch;
    out["uptime_ms"] = r.uptime_ms;
    out["library"] = r.library;
    return out;
}

JsonValue call_value(const CallDto& r) {
    JsonValue out = JsonValue::object();
    out["at_ms"] = r.at_ms;
    out["operation"] = r.operation;
    out["method"] = r.method;
    out["path"] = r.path;
    out["status"] = r.status;
    out["duration_ms"] = r.duration_ms;
    out["error"] = optional_text(r.error);
    return out;
}

JsonValue exception_value(const CapturedExceptionDto& r) {
    // Starting from an array instead of a default value makes an exception without causes write []
    // and not null. The causes keep their order.
    JsonValue causes = JsonValue::array();
    for (const CauseDto& cause : r.causes) {
        JsonValue link = JsonValue::object();
        link["exception_class"] = cause.exception_class;
        link["message"] = optional_text(cause.message);
        causes.push_back(std::move(link));
    }
    JsonValue out = JsonValue::object();
    out["id"] = r.id;
    out["timestamp_ms"] = r.timestamp_ms;
    out["source"] = r.source;
    out["project_id"] = optional_text(r.project_id);
    out["exception_class"] = r.exception_class;
    out["message"] = optional_text(r.message);
    out["libcam_origin"] = r.libcam_origin;
    out["stack_trace"] = r.stack_trace;
    out["causes"] = std::move(causes);
    // The context is already a JSON value and goes in as it stands, with no conversion of its
    // entries.
    out["context"] = r.context;
    return out;
}

JsonValue project_value(const ProjectDiagnosticsDto& r) {
    // Built as an array from the start, so a project without events writes an empty list.
    JsonValue events = JsonValue::array();
    for (const EventSummaryDto& event : r.events) {
        JsonValue entry = JsonValue::object();
        entry["revision"] = event.revision;
        entry["kind"] = event.kind;
        events.push_back(std::move(entry));
    }
    JsonValue out = JsonValue::object();
    out["project_id"] = r.project_id;
    out["name"] = r.name;
    out["save_path"] = optional_text(r.save_path);
    out["dirty"] = r.dirty;
    out["revision"] = r.revision;
    out["undo_depth"] = r.undo_depth;
    out["redo_depth"] = r.redo_depth;
    out["events"] = std::move(events);
    return out;
}

// Applies one of the writers above to each item in order. An empty vector gives [], because the
// result is an array before anything is added.
template <class T, class Write>
JsonValue list_value(const std::vector<T>& items, Write write) {
    JsonValue out = JsonValue::array();
    for (const T& item : items) {
        out.push_back(write(item));
    }
    return out;
}

}  // namespace

// The overloads of record_spec are told apart by their type_identity argument alone, which carries
// no data. The tables are static because the spec refers to kFields and is itself returned by
// reference, so both must outlive the call.
const RecordSpec& record_spec(std::type_identity<ServerInfoDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&ServerInfoDto::version>("version"), field<&ServerInfoDto::os>("os"),
        field<&ServerInfoDto::arch>("arch"),       field<&ServerInfoDto::uptime_ms>("uptime_ms"),
        field<&ServerInfoDto::library>("library"),
    };
    static constexpr RecordSpec kSpec{"ServerInfoDto", "struct ServerInfoDto", kFields};
    return kSpec;
}

// The keys here must match those set in call_value, or a written report cannot be read back in
// full.
const RecordSpec& record_spec(std::type_identity<CallDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&CallDto::at_ms>("at_ms"),   field<&CallDto::operation>("operation"),
        field<&CallDto::method>("method"), field<&CallDto::path>("path"),
        field<&CallDto::status>("status"), field<&CallDto::duration_ms>("duration_ms"),
        field<&CallDto::error>("error"),
    };
    static constexpr RecordSpec kSpec{"CallDto", "struct CallDto", kFields};
    return kSpec;
}

// The order of the entries matters as well as the keys, because a record may also be given as an
// array read by position: ["E", "m"] sets exception_class to "E" and message to "m". Reordering
// the table changes what such input means.
const RecordSpec& record_spec(std::type_identity<CauseDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&CauseDto::exception_class>("exception_class"),
        field<&CauseDto::message>("message"),
    };
    static constexpr RecordSpec kSpec{"CauseDto", "struct CauseDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<CapturedExceptionDto>) {
    using C = CapturedExceptionDto;
    // The two entries marked NullGivesDefault accept null, which resets the member, and are not
    // reported when their key is left out. The context uses ValueMapCodec, which takes any JSON
    // object but refuses other kinds of value.
    static constexpr FieldSpec kFields[] = {
        field<&C::id>("id"),
        field<&C::timestamp_ms>("timestamp_ms"),
        field<&C::source>("source"),
        field<&C::project_id>("project_id"),
        field<&C::exception_class>("exception_class"),
        field<&C::message>("message"),
        field<&C::libcam_origin>("libcam_origin"),
        field<&C::stack_trace>("stack_trace"),
        field<&C::causes>("causes", Absence::NullGivesDefault),
        field<&C::context, ValueMapCodec>("context", Absence::NullGivesDefault),
    };
    static constexpr RecordSpec kSpec{"CapturedExceptionDto", "struct CapturedExceptionDto",
                                      kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<EventSummaryDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&EventSummaryDto::revision>("revision"),
        field<&EventSummaryDto::kind>("kind"),
    };
    static constexpr RecordSpec kSpec{"EventSummaryDto", "struct EventSummaryDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ProjectDiagnosticsDto>) {
    using P = ProjectDiagnosticsDto;
    // Both depths name their codec explicitly, which gives them the full unsigned 64-bit range and
    // its name in errors.
    static constexpr FieldSpec kFields[] = {
        field<&P::project_id>("project_id"),
        field<&P::name>("name"),
        field<&P::save_path>("save_path"),
        field<&P::dirty>("dirty"),
        field<&P::revision>("revision"),
        field<&P::undo_depth, UsizeCodec>("undo_depth"),
        field<&P::redo_depth, UsizeCodec>("redo_depth"),
        field<&P::events>("events"),
    };
    static constexpr RecordSpec kSpec{"ProjectDiagnosticsDto", "struct ProjectDiagnosticsDto",
                                      kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<DiagnosticsDto>) {
    // These members are themselves records or lists of records, so reading the report relies on
    // the other specs above.
    static constexpr FieldSpec kFields[] = {
        field<&DiagnosticsDto::server>("server"),
        field<&DiagnosticsDto::calls>("calls"),
        field<&DiagnosticsDto::exceptions>("exceptions"),
        field<&DiagnosticsDto::projects>("projects"),
    };
    static constexpr RecordSpec kSpec{"DiagnosticsDto", "struct DiagnosticsDto", kFields};
    return kSpec;
}

ReadResult<DiagnosticsDto> read_diagnostics(std::string_view text) {
    return read_text<DiagnosticsDto>(text);
}

std::string write_diagnostics(const DiagnosticsDto& diagnostics) {
    JsonValue out = JsonValue::object();
    out["server"] = server_value(diagnostics.server);
    out["calls"] = list_value(diagnostics.calls, call_value);
    out["exceptions"] = list_value(diagnostics.exceptions, exception_value);
    out["projects"] = list_value(diagnostics.projects, project_value);
    // Indents by two spaces and leaves non-ASCII characters unescaped. With the replace handler,
    // bytes that are not valid UTF-8 become the replacement character; the default handler would
    // throw and the whole report would be lost.
    return out.dump(2, ' ', false, JsonValue::error_handler_t::replace);
}

}  // namespace velloran_client::records
