/*
 * Looks up the property descriptors for three fixed setting keys; the strings must match the keys
 * that property::extra_descriptors_for_keys works with.
 */
#include "rid_uri/operation/bore/bore_settings.hpp"

#include <array>

namespace rid_uri::operation {

std::vector<property::PropertyDescriptor> BoreSettings::extra_descriptors() const {
    static constexpr std::array<std::string_view, 3> kKeys{"finishPass", "clearShoulders",
                                                           "coolant"};
    return property::extra_descriptors_for_keys(kKeys);
}

}  // namespace rid_uri::operation
