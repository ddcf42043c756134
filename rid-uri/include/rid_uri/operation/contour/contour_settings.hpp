#pragma once
// The contour's own settings by property key (side, offset, descent) and its
// tab view. Every field is unset on a new contour; the resolved values apply
// the kind's defaults.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rid_uri/operation/contour_like.hpp"
#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/operation/operation_settings.hpp"

namespace rid_uri::operation {

// Which side of the path the tool (or the laser's kerf) runs.
enum class ContourSide : uint8_t { Outside = 0, OnLine = 1, Inside = 2 };
// Down through the depths in one helix, or one level loop per depth.
enum class ContourDescent : uint8_t { Helix = 0, Stepped = 1 };
// "OUTSIDE", "ON_LINE", "INSIDE".
std::span<const std::string_view> contour_side_names();
// "HELIX", "STEPPED".
std::span<const std::string_view> contour_descent_names();

struct ContourState {
    std::optional<ContourSide> side;
    std::optional<double> offset;  // mm
    std::optional<ContourDescent> descent;
    std::optional<Tabs> tabs;
};

class ContourSettings final : public OperationSettings, public ContourLike {
  public:
    // The core (the operation's, which outlives this) gives the events and
    // the tool that decides the descent.
    explicit ContourSettings(const OperationCore& core) : core_(core) {}

    ContourState state() const;
    void copy_from(const ContourSettings& source);
    ContourSide effective_side() const;  // OUTSIDE when unset
    double effective_offset() const;     // 0 when unset
    // STEPPED when the stored side is not ON_LINE and the operation's tool
    // varies its width with height (V-bits, ball end mills), whatever is
    // stored; else the stored descent (HELIX when unset).
    bool is_stepped() const;

    std::optional<Tabs> tabs() const override;
    void set_tabs(std::optional<Tabs> tabs) override;

    std::vector<std::string_view> keys() const override { return {"side", "offset", "descent"}; }
    std::vector<std::string_view> resolved_keys() const override {
        return {"side", "offset", "descent"};
    }
    property::OptionalValue get(std::string_view key) const override;
    property::OptionalValue resolved(std::string_view key) const override;
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    std::optional<std::vector<std::string>> values(std::string_view key) const override;
    // side (in the kind's first list), then offset, descent and tabs.
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const OperationCore& core_;
    mutable std::mutex mutex_;
    ContourState state_;
};

}  // namespace rid_uri::operation
