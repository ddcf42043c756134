/*
 * Checks a JSON bag of property values against a node's descriptors and writes it to the node key
 * by key. The index built from the descriptors decides which keys exist and how each value is
 * typed. The bag is not applied as a whole: the first refused key ends the run with the earlier
 * ones already set, so a caller that wants all or nothing must take a snapshot first.
 */
#include "velloran_server/http/operations/properties_object.hpp"

#include <map>
#include <utility>
#include <vector>

#include "lib_base/check.hpp"
#include "rid_uri/property/property_descriptor.hpp"
#include "velloran_server/http/operations/entry_strategy_body.hpp"
#include "velloran_server/http/operations/property_typing.hpp"
#include "velloran_server/http/support/client_text.hpp"

namespace velloran_server::http::operations {

using rid_uri::property::PropertyDescriptor;

// try_emplace keeps the first descriptor of a name, so the order of the three lists settles
// duplicates: the node's property_descriptors win.
DescriptorIndex collect_property_descriptors(const rid_uri::operation::OperationNode& node) {
    DescriptorIndex index;
    for (auto list : {node.property_descriptors(), node.extra_property_descriptors(),
                      node.extra_common_descriptors()}) {
        for (PropertyDescriptor& descriptor : list)
            index.try_emplace(descriptor.name, std::move(descriptor));
    }
    return index;
}

std::expected<void, std::string> apply_properties_object(rid_uri::operation::OperationNode& node,
                                                         const nlohmann::ordered_json& properties) {
    VELLORAN_SANITIZER_CHECK(properties.is_object(), "the properties must be a JSON object");
    // If execution goes on past the check, a bag that is not an object changes nothing and counts
    // as success.
    if (!properties.is_object())
        return {};
    const auto index = collect_property_descriptors(node);
    for (const auto& [key, value] : properties.items()) {
        const auto found = index.find(key);
        if (found == index.end())
            return std::unexpected("unknown property: " + support::quote_client_text(key));
        // Handled ahead of the null test, so a null entry strategy is left to
        // apply_op_entry_strategy.
        if (key == kOpEntryStrategyKey) {
            auto applied = apply_op_entry_strategy(node, value);
            if (!applied)
                return applied;
            continue;
        }
        if (value.is_null()) {
            if (!node.has_property(key))
                return std::unexpected(key + " cannot be cleared");
            auto cleared = node.set_property(key, std::nullopt);
            if (!cleared)
                return std::unexpected("failed to clear " + key + ": " +
                                       cleared.error().to_string());
            continue;
        }
        auto typed = property_value_from_json(found->second, value);
        if (!typed)
            return std::unexpected(std::move(typed.error()));
        auto set = node.set_property(key, std::move(*typed));
        if (!set)
            return std::unexpected(set.error().to_string());
    }
    return {};
}

}  // namespace velloran_server::http::operations
