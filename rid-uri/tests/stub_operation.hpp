#pragma once
// The answers the machining kinds that tests define give alike, so that a
// test's kind shows only what it answers otherwise.

#include <vector>

#include "rid_uri/operation/operation.hpp"

namespace rid_uri::project::test_support {

// No validation issues, a pocket's capabilities, no property descriptors
// of its own, feeds of 1000 mm/min across and 300 down, and a plunge entry.
class StubOperation : public operation::Operation {
  public:
    std::vector<check::ValidationIssue> issues() const override { return {}; }
    operation::OperationCapabilities capabilities() const override {
        return operation::capabilities_of(operation::OperationKind::Pocket);
    }
    std::vector<property::PropertyDescriptor> property_descriptors() const override { return {}; }
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override {
        return {};
    }
    std::vector<property::PropertyDescriptor> extra_common_descriptors() const override {
        return {};
    }
    CamResult<double> require_h_feed_rate() const override { return 1000.0; }
    CamResult<double> require_v_feed_rate() const override { return 300.0; }
    CamResult<property::EntryStrategy> require_entry_strategy() const override {
        return property::EntryStrategy::plunge();
    }
};

}  // namespace rid_uri::project::test_support
