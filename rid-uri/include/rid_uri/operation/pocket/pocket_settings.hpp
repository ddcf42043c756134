#pragma once
// The clearing settings of a pocket, facing or clear-outside operation by
// property key, behind the clearing-state lock. Every field starts unset.
// Reads and writes hold the lock for one field at a time and never while an
// event fires or the core, the project or a tool is reached.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/operation/operation_settings.hpp"
#include "rid_uri/operation/pocket/clearing_strategy.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::operation::pocket {

// A shape handed to the operation directly instead of through path ids.
struct FixedShape {
    path::PathPtr edge;
    std::vector<path::PathPtr> islands;
};

// The grown edge of facing and clear outside with what it was grown from, so
// that a new shape, tool, depth or stock is never answered from the cache.
struct ExpandedEdge {
    path::PathPtr path;
    path::SharedSegments base;  // the segments that were grown
    double distance = 0.0;      // by how much
};

struct ClearingState {
    std::optional<ClearingStrategy> strategy;
    std::optional<double> angle;  // degrees
    std::optional<ClearingOrder> order;
    std::optional<double> micro_retract;  // mm
    std::optional<bool> wall_last;
    std::optional<bool> clear_by_level;
    // Facing and clear outside: the grown edge once computed.
    std::optional<ExpandedEdge> cached_expanded_edge;
    std::optional<FixedShape> fixed_shape;
};

class PocketSettings final : public OperationSettings {
  public:
    // The core (the operation's, which outlives this) carries the events.
    explicit PocketSettings(const OperationCore& core) : core_(core) {}

    // One field each, copied under the lock.
    std::optional<ClearingStrategy> clearing_strategy() const;
    std::optional<double> angle() const;
    std::optional<ClearingOrder> order() const;
    std::optional<double> micro_retract() const;
    std::optional<bool> wall_last() const;
    std::optional<bool> clear_by_level() const;
    std::optional<ExpandedEdge> cached_expanded_edge() const;
    std::optional<FixedShape> fixed_shape() const;

    // Replaces the cached grown edge (none clears it); no event.
    void store_expanded_edge(std::optional<ExpandedEdge> edge);
    // Stores a shape used instead of the edge and island ids; no event.
    void set_fixed_shape(std::optional<FixedShape> shape);

    // "clearingStrategy" unless both are set and equal in every field, then
    // "clearingPattern" (with ClearingPattern values) unless both are set and
    // of one variant.
    void set_clearing_strategy(std::optional<ClearingStrategy> strategy);
    void set_angle(std::optional<double> angle);                  // "clearingAngle"
    void set_order(std::optional<ClearingOrder> order);           // "clearingOrder"
    void set_micro_retract(std::optional<double> micro_retract);  // "microRetract"
    void set_wall_last(std::optional<bool> on);                   // "wallLast"
    void set_clear_by_level(std::optional<bool> on);              // "clearByLevel"

    // The strategy, angle, order, micro retract, wall-last and clear-by-level
    // fields of `source`, holding its lock and then this one's (the copy is
    // not shared yet); no event. The cached edge and the fixed shape stay.
    void copy_settings_from(const PocketSettings& source);

    // "Mutex { data: ClearingState { strategy: …, … } }".
    std::string debug_text() const;

    std::vector<std::string_view> keys() const override;
    std::vector<std::string_view> nullable_keys() const override;
    std::vector<std::string_view> resolved_keys() const override { return {"clearingPattern"}; }
    property::OptionalValue get(std::string_view key) const override;
    // The stored pattern, OFFSET when none is stored.
    property::OptionalValue resolved(std::string_view key) const override;
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    std::optional<std::vector<std::string>> values(std::string_view key) const override;
    // insideOut, a bool without units or doc.
    std::vector<property::PropertyDescriptor> extra_descriptors() const override;

    // The kind's own descriptors in order: clearingPattern, clearingAngle,
    // microRetract, clearingOrder, wallLast, clearByLevel.
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const OperationCore& core_;
    mutable std::mutex mutex_;
    ClearingState state_;
};

}  // namespace rid_uri::operation::pocket
