#pragma once
// The bore has no setting of its own: every key but three further common
// ones is unknown to it.

#include <string_view>
#include <vector>

#include "rid_uri/operation/operation_settings.hpp"

namespace rid_uri::operation {

class BoreSettings final : public OperationSettings {
  public:
    std::vector<std::string_view> keys() const override { return {}; }
    // finishPass, clearShoulders, coolant.
    std::vector<property::PropertyDescriptor> extra_descriptors() const override;
};

}  // namespace rid_uri::operation
