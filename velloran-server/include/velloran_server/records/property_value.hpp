#pragma once
// The JSON of one engine property value, in the form of the record that
// carries it. Two record families hold property values, and they write an
// enumeration's words differently on purpose:
//   - the operation records (and the descriptors' defaults) write the
//     engine's own names, upper case ("CLIMB", "STREAM", "ARC"), the words a
//     client sends back to set them;
//   - the property bags of tool and preset records write them in lower case
//     ("climb") and read them in any ASCII case, as the library's earlier
//     clients and stored presets have them.
// Everything else is written alike: an entry strategy as the one
// `EntryStrategyDto` (velloran_wire/entry_strategy.hpp), booleans, integers
// and texts as themselves (a text made valid UTF-8), numbers with null for
// one that is not finite.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "rid_uri/property/property_value.hpp"

namespace velloran_server::records {

enum class PropertyForm : uint8_t {
    // Enumerations by the engine's names.
    Operation,
    // Enumerations in lower case.
    LibraryBag,
};

nlohmann::ordered_json property_value_json(const rid_uri::property::PropertyValue& value,
                                           PropertyForm form);

}  // namespace velloran_server::records
