#pragma once
// The library as the window knows it: four lists in the order the server
// sent them, published whole and never changed again (readers share one by
// reference), and the one fetch that reads it all.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velloran_client/records/library.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_client::library {

using records::MachineDto;
using records::MaterialDto;
using records::ToolDto;
using records::ToolPresetDto;

// The kind texts of the library's entries, as the event types
// ("library.<kind>.<action>"), the notices and the waits name them.
inline constexpr std::string_view kMachine = "machine";
inline constexpr std::string_view kTool = "tool";
inline constexpr std::string_view kMaterial = "material";
inline constexpr std::string_view kToolPreset = "tool_preset";
inline constexpr std::array<std::string_view, 4> kKinds = {kMachine, kTool, kMaterial, kToolPreset};

// Lists are never sorted and may hold two records of one id when the server
// sends them so.
struct LibrarySnapshot {
    std::vector<MachineDto> machines;
    std::vector<ToolDto> tools;
    std::vector<MaterialDto> materials;
    std::vector<ToolPresetDto> tool_presets;
    friend bool operator==(const LibrarySnapshot&, const LibrarySnapshot&) = default;
};

using SharedSnapshot = std::shared_ptr<const LibrarySnapshot>;

// One library record of any kind.
using LibraryEntity = std::variant<MachineDto, ToolDto, MaterialDto, ToolPresetDto>;

// One applied library event, kept for the writers that wait for it.
struct ObservedLibraryEvent {
    std::string kind;    // one of kKinds
    std::string action;  // "created", "updated", "deleted" or whatever else was sent
    std::string id;      // the affected entry's id as the payload gives it
    std::optional<LibraryEntity> entity;  // none for a deletion
    friend bool operator==(const ObservedLibraryEvent&, const ObservedLibraryEvent&) = default;
};

// GET /machines, /tools, /materials and /tool_presets, one after the other:
// the whole library, or the error of the first read that failed (nothing of
// the reads before it). An empty 2xx body is an empty list.
[[nodiscard]] rest::ClientResult<LibrarySnapshot> fetch_library(const rest::ApiClient& client);

}  // namespace velloran_client::library
