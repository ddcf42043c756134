/*
 * The overrides answer with fixed values, empty wherever geometry, issues or cutting groups are
 * asked for, so code walking an operation tree gets an answer without any planning. The only state
 * is the core, handed out by reference, so changes made through it stay with the object.
 */
#pragma once
// A machining kind that plans nothing, for the tests and benchmarks that need
// operations in a project's tree; a derived kind adds what it is tested on.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "lib_voxel/volume.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace velloran_server::testing {

class StubOperation : public rid_uri::operation::Operation {
  public:
    std::string fmt() const override { return "StubOperation"; }
    rid_uri::operation::OperationCore& core() const override { return core_; }
    rid_uri::CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override {
        return std::nullopt;
    }
    rid_uri::CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid&) const override {
        // A null pointer rather than an error, so a caller has to test the pointer as well as the
        // result.
        return nullptr;
    }
    std::vector<rid_uri::check::ValidationIssue> issues() const override { return {}; }
    // Borrowed from the contour kind: code that branches on capabilities treats a stub as a
    // contour.
    rid_uri::operation::OperationCapabilities capabilities() const override {
        return rid_uri::operation::capabilities_of(rid_uri::operation::OperationKind::Contour);
    }
    std::vector<rid_uri::property::PropertyDescriptor> extra_property_descriptors() const override {
        return {};
    }
    std::vector<rid_uri::property::PropertyDescriptor> extra_common_descriptors() const override {
        return {};
    }
    rid_uri::CamResult<double> require_h_feed_rate() const override { return 1000.0; }
    rid_uri::CamResult<double> require_v_feed_rate() const override { return 300.0; }
    rid_uri::CamResult<rid_uri::property::EntryStrategy> require_entry_strategy() const override {
        return rid_uri::property::EntryStrategy::plunge();
    }
    rid_uri::CamResult<std::vector<rid_uri::toolpath::plan::CuttingGroup>> generate()
        const override {
        return std::vector<rid_uri::toolpath::plan::CuttingGroup>{};
    }

  protected:
    // Protected, so a test derives its own kind; the fresh id keeps two stubs of one name
    // distinct.
    explicit StubOperation(std::string name) : core_(lib_base::Uuid::new_v4(), std::move(name)) {}

  private:
    // Mutable because core() is const yet returns a non-const reference.
    mutable rid_uri::operation::OperationCore core_;
};

}  // namespace velloran_server::testing
