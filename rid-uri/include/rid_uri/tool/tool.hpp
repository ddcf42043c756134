#pragma once
// Cutting and laser tools. A tool is a shared object of one of eight kinds;
// its id, name, kind and geometry are fixed when it is built. Only its preset
// list and its bookkeeping (maker, part number, T-number, manual change,
// origin and machine ids) change afterwards, each under a lock of its own;
// the two locks are never held together.

#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/property/property_descriptor.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::persistence {
class RowReader;
}

namespace rid_uri::tool {

using lib_base::Uuid;
using property::OptionalValue;
using property::PropertyDescriptor;

class ToolPreset;

// What drives a tool; the machine-kind words "spindle", "laser", "drag".
enum class ToolClass : uint8_t { Spindle = 0, Laser = 1, Drag = 2 };
std::string_view machine_kind_word(ToolClass tool_class);

// The concrete kind of a tool (its type identity).
enum class ToolKind : uint8_t {
    FlatEndmill,
    BallEndmill,
    BurrEndmill,
    VBit,
    TaperedBallEndmill,
    TwistDrill,
    LaserTool,
    DragEngraver,
};
// "FlatEndmill", "TwistDrill", ...
std::string_view kind_name(ToolKind kind);
// The word stored tool rows carry: "flat_endmill", "drill", "laser", ...
std::string_view stored_kind_word(ToolKind kind);
std::optional<ToolKind> parse_stored_kind_word(std::string_view word);

// The end shape of a tool, swept by the stock simulation.
struct TipProfile {
    double tip_radius = 0.0;
    // Tangent of the half angle of a tapered side; 0 for a straight side.
    double taper_slope = 0.0;
    // 0 for no ball end.
    double ball_radius = 0.0;
    friend bool operator==(const TipProfile&, const TipProfile&) = default;
};

struct Bookkeeping {
    std::vector<Uuid> origin_ids;   // tools this one was copied from, no id twice
    std::vector<Uuid> machine_ids;  // machines it is meant for; empty = every machine
    std::optional<std::string> manufacturer;
    std::optional<std::string> part_number;
    int32_t tool_number = 0;  // T-code; 0 = unassigned
    bool manual_tool_change = false;
    // Defaulted in the source, compiled once.
    friend bool operator==(const Bookkeeping&, const Bookkeeping&);
};

// Dimensions of the six spindle kinds (mm).
struct EndmillDims {
    double diameter = 0.0;
    double height = 0.0;  // cutting height (flute length)
    double overall_height = 0.0;
    double shank_width = 0.0;
    int32_t flutes = 0;

    // Checked dimensions: diameter, height and shank width positive, at
    // least one flute; the overall height is taken as given.
    [[nodiscard]] static CamResult<EndmillDims> create(double diameter, double height,
                                                       double overall_height, double shank_width,
                                                       int32_t flutes);
    // Dimensions from a stored tool row whose diameter the caller has read:
    // "height" (null: 0), "overall_height" (null: the height), "shank_width"
    // (null: 0), "flutes" (null or outside 32 bits: 0), then checked.
    [[nodiscard]] static CamResult<EndmillDims> from_row(const persistence::RowReader& row,
                                                         double diameter);

    friend bool operator==(const EndmillDims&, const EndmillDims&) = default;
};

struct LaserSpec {
    std::string model_name;
    double spot_size_x = 0.0;
    double spot_size_y = 0.0;
    int32_t max_power = 0;        // top of the controller's S-word range
    double cutting_height = 0.0;  // focal or working distance
    double overall_height = 0.0;  // maximum working distance
    // Defaulted in the source, compiled once.
    friend bool operator==(const LaserSpec&, const LaserSpec&);
};

struct DragSpec {
    bool spring_loaded = false;
    double nominal_scribe_width = 0.0;  // constant scratch width of a spring-loaded bit
    double angle = 0.0;                 // included cone angle
    double tip_diameter = 0.0;          // 0 = pointed
    double cutting_height = 0.0;
    double overall_height = 0.0;
    double shank_width = 0.0;
    // Defaulted in the source, compiled once.
    friend bool operator==(const DragSpec&, const DragSpec&);
};

// The part every kind shares.
class ToolMeta {
  public:
    ToolMeta(Uuid id, std::string name) : id_(id), name_(std::move(name)) {}
    ToolMeta(const ToolMeta&) = delete;
    ToolMeta& operator=(const ToolMeta&) = delete;

    const Uuid& id() const { return id_; }
    const std::string& name() const { return name_; }

  private:
    friend class Tool;
    Uuid id_;
    std::string name_;
    // Lock order: a tool never holds presets_mutex_ and bookkeeping_mutex_
    // together, and holds neither while it calls out.
    mutable std::mutex presets_mutex_;
    std::vector<std::shared_ptr<ToolPreset>> presets_;
    mutable std::mutex bookkeeping_mutex_;
    Bookkeeping bookkeeping_;
};

class Tool {
  public:
    virtual ~Tool() = default;
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // The diagnostic text: the kind name with every field.
    std::string fmt() const;
    ToolKind type_id() const { return kind_id(); }
    virtual ToolKind kind_id() const = 0;
    const ToolMeta& meta() const { return meta_; }
    // Down-casting to a kind: tool.as<VBit>() is null for any other kind.
    template <typename K>
    const K* as() const {
        return kind_id() == K::kKind ? static_cast<const K*>(this) : nullptr;
    }
    // A new tool of the same kind and geometry with a fresh id, copies of the
    // presets (fresh ids, the source presets' tool ids) and the bookkeeping.
    std::shared_ptr<Tool> duplicate() const;
    std::string_view kind_name() const { return tool::kind_name(kind_id()); }

    // Cutting width at a height above the tip.
    virtual double diameter_at(double height) const = 0;
    // The height at which the cutting width equals `width`; nothing when no
    // height of the tool cuts that width.
    virtual std::optional<double> height_for_width(double width) const = 0;
    virtual double cutting_height() const = 0;
    virtual double overall_height() const = 0;
    virtual double shank_width() const = 0;
    virtual double ball_radius() const = 0;
    virtual double tip_diameter() const = 0;
    virtual double angle() const = 0;
    virtual int32_t flutes() const = 0;
    // The kind's constants, from the one kind table.
    ToolClass tool_class() const;
    bool flat_tip() const;
    bool dynamic_power() const;
    // The kind's constant, except where a kind's own field decides it.
    virtual bool variable_width() const;
    virtual TipProfile tip_profile() const = 0;

    // Property access by key (see tool_properties.cpp).
    virtual std::vector<property::PropertyDescriptor> property_descriptors() const = 0;
    virtual std::vector<property::PropertyDescriptor> extra_property_descriptors() const = 0;
    [[nodiscard]] CamResult<property::OptionalValue> get_property(std::string_view key) const;
    [[nodiscard]] CamResult<void> set_property(std::string_view key,
                                               const property::OptionalValue& value);

    const Uuid& id() const { return meta_.id(); }
    std::string name() const { return meta_.name(); }
    std::vector<std::shared_ptr<ToolPreset>> presets() const;
    // Inserts in preset order (name as UTF-16, then id); an entry with the
    // same name and id is replaced.
    void add_preset(std::shared_ptr<ToolPreset> preset);

    std::optional<std::string> manufacturer() const;
    void set_manufacturer(std::optional<std::string> value);
    std::optional<std::string> part_number() const;
    void set_part_number(std::optional<std::string> value);
    int32_t tool_number() const;
    void set_tool_number(int32_t value);
    bool manual_tool_change() const;
    void set_manual_tool_change(bool value);
    std::vector<Uuid> origin_ids() const;
    void add_origin_id(const Uuid& id);
    std::vector<Uuid> machine_ids() const;
    void add_machine_id(const Uuid& id);
    void set_machine_ids(std::vector<Uuid> ids);
    bool usable_on_machine(const Uuid& machine_id) const;
    Bookkeeping bookkeeping() const;

    // Same kind and class, and every reported dimension equal bit for bit.
    bool same_geometry(const Tool& other) const;
    // Name as UTF-16 code units, then id bytes.
    std::strong_ordering compare(const Tool& other) const;

  protected:
    Tool(Uuid id, std::string name) : meta_(id, std::move(name)) {}

    // A copy of this tool's kind fields under a new id, with empty presets
    // and bookkeeping.
    virtual std::shared_ptr<Tool> clone_geometry(Uuid new_id) const = 0;
    // The kind's fields in the diagnostic text, after "meta: ...".
    virtual std::string fmt_fields() const = 0;

    // Kind-specific property steps; nothing when the key is not the kind's.
    virtual std::optional<property::OptionalValue> get_kind_property(
        std::string_view key) const = 0;
    [[nodiscard]] virtual std::optional<CamError> refuse_kind_write(std::string_view key) const = 0;

  private:
    ToolMeta meta_;
};

using SharedTool = std::shared_ptr<Tool>;

// Orders two names as sequences of UTF-16 code units.
std::strong_ordering compare_utf16(std::string_view a, std::string_view b);

// The tangent of half an included angle given in degrees, taken as
// tan(degrees * (pi / 180) * 0.5) so that every cone width agrees bit for bit.
double half_tan(double degrees);

// Ascending by tool number; tools of one number keep their order.
void sort_tools_by_number(std::vector<SharedTool>& tools);

// The six spindle kinds share their dimensions and their endmill keys.
class EndmillTool : public Tool {
  public:
    const EndmillDims& dims() const { return dims_; }

    double cutting_height() const override { return dims_.height; }
    double overall_height() const override { return dims_.overall_height; }
    double shank_width() const override { return dims_.shank_width; }
    int32_t flutes() const override { return dims_.flutes; }

  protected:
    EndmillTool(Uuid id, std::string name, EndmillDims dims)
        : Tool(id, std::move(name)), dims_(dims) {}

    std::string fmt_dims() const;
    // The endmill keys diameter, height, flutes, shankWidth, overallHeight.
    std::optional<property::OptionalValue> get_endmill_property(std::string_view key) const;
    // Step 2 of a write: the kind's message for an endmill key.
    [[nodiscard]] std::optional<CamError> refuse_endmill_write(std::string_view key,
                                                               std::string_view section) const;

    EndmillDims dims_;
};

// The two straight, flat-ended kinds: a flat end mill and a burr (a router
// bit with many small teeth). They differ only in their kind.
class FlatEndmill final : public EndmillTool {
  public:
    static constexpr ToolKind kKind = ToolKind::FlatEndmill;
    [[nodiscard]] static CamResult<std::shared_ptr<FlatEndmill>> create(Uuid id, std::string name,
                                                                        const EndmillDims& dims);
    // The same tool of the burr kind.
    [[nodiscard]] static CamResult<std::shared_ptr<FlatEndmill>> create_burr(
        Uuid id, std::string name, const EndmillDims& dims);

    ToolKind kind_id() const override { return kind_; }
    double diameter_at(double height) const override;
    std::optional<double> height_for_width(double width) const override;
    double ball_radius() const override { return 0.0; }
    double tip_diameter() const override { return dims_.diameter; }
    double angle() const override { return 0.0; }
    TipProfile tip_profile() const override;
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;

  private:
    FlatEndmill(ToolKind kind, Uuid id, std::string name, EndmillDims dims)
        : EndmillTool(id, std::move(name), dims), kind_(kind) {}
    [[nodiscard]] static CamResult<std::shared_ptr<FlatEndmill>> create_of(ToolKind kind, Uuid id,
                                                                           std::string name,
                                                                           const EndmillDims& dims);

    ToolKind kind_;

  protected:
    std::shared_ptr<Tool> clone_geometry(Uuid new_id) const override;
    std::string fmt_fields() const override;
    std::optional<property::OptionalValue> get_kind_property(std::string_view key) const override;
    [[nodiscard]] std::optional<CamError> refuse_kind_write(std::string_view key) const override;
};

class BallEndmill final : public EndmillTool {
  public:
    static constexpr ToolKind kKind = ToolKind::BallEndmill;
    [[nodiscard]] static CamResult<std::shared_ptr<BallEndmill>> create(Uuid id, std::string name,
                                                                        const EndmillDims& dims);

    ToolKind kind_id() const override { return kKind; }
    double diameter_at(double height) const override;
    std::optional<double> height_for_width(double width) const override;
    double ball_radius() const override { return ball_radius_; }
    double tip_diameter() const override { return 0.0; }
    double angle() const override { return 0.0; }
    TipProfile tip_profile() const override;
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;

  private:
    BallEndmill(Uuid id, std::string name, EndmillDims dims)
        : EndmillTool(id, std::move(name), dims), ball_radius_(dims.diameter / 2.0) {}

  protected:
    std::shared_ptr<Tool> clone_geometry(Uuid new_id) const override;
    std::string fmt_fields() const override;
    std::optional<property::OptionalValue> get_kind_property(std::string_view key) const override;
    [[nodiscard]] std::optional<CamError> refuse_kind_write(std::string_view key) const override;

  private:
    double ball_radius_;
};

class VBit final : public EndmillTool {
  public:
    static constexpr ToolKind kKind = ToolKind::VBit;
    // The diameter is derived: tip_diameter + 2 * height * tan(v_angle / 2);
    // the diameter inside `dims` is ignored.
    [[nodiscard]] static CamResult<std::shared_ptr<VBit>> create(Uuid id, std::string name,
                                                                 const EndmillDims& dims,
                                                                 double v_angle,
                                                                 double tip_diameter);

    ToolKind kind_id() const override { return kKind; }
    double v_angle() const { return v_angle_; }
    double diameter_at(double height) const override;
    std::optional<double> height_for_width(double width) const override;
    double ball_radius() const override { return 0.0; }
    double tip_diameter() const override { return tip_diameter_; }
    double angle() const override { return v_angle_; }
    TipProfile tip_profile() const override;
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;

  private:
    VBit(Uuid id, std::string name, EndmillDims dims, double v_angle, double tip_diameter)
        : EndmillTool(id, std::move(name), dims), v_angle_(v_angle), tip_diameter_(tip_diameter) {}

  protected:
    std::shared_ptr<Tool> clone_geometry(Uuid new_id) const override;
    std::string fmt_fields() const override;
    std::optional<property::OptionalValue> get_kind_property(std::string_view key) const override;
    [[nodiscard]] std::optional<CamError> refuse_kind_write(std::string_view key) const override;

  private:
    double v_angle_;
    double tip_diameter_;
};

class TaperedBallEndmill final : public EndmillTool {
  public:
    static constexpr ToolKind kKind = ToolKind::TaperedBallEndmill;
    // The diameter inside `dims` is ignored and derived from the tip
    // diameter, the taper angle and the cutting height.
    [[nodiscard]] static CamResult<std::shared_ptr<TaperedBallEndmill>> create(
        Uuid id, std::string name, double tip_diameter, double taper_angle,
        const EndmillDims& dims);

    ToolKind kind_id() const override { return kKind; }
    double taper_angle() const { return taper_angle_; }
    double diameter_at(double height) const override;
    std::optional<double> height_for_width(double width) const override;
    double ball_radius() const override { return ball_radius_; }
    double tip_diameter() const override { return tip_diameter_; }
    double angle() const override { return taper_angle_; }
    TipProfile tip_profile() const override;
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;

  private:
    TaperedBallEndmill(Uuid id, std::string name, EndmillDims dims, double ball_radius,
                       double tip_diameter, double taper_angle)
        : EndmillTool(id, std::move(name), dims),
          ball_radius_(ball_radius),
          tip_diameter_(tip_diameter),
          taper_angle_(taper_angle) {}

  protected:
    std::shared_ptr<Tool> clone_geometry(Uuid new_id) const override;
    std::string fmt_fields() const override;
    std::optional<property::OptionalValue> get_kind_property(std::string_view key) const override;
    [[nodiscard]] std::optional<CamError> refuse_kind_write(std::string_view key) const override;

  private:
    double ball_radius_;
    double tip_diameter_;
    double taper_angle_;
};

class TwistDrill final : public EndmillTool {
  public:
    static constexpr ToolKind kKind = ToolKind::TwistDrill;
    // The point angle must lie in 60 to 180 degrees.
    [[nodiscard]] static CamResult<std::shared_ptr<TwistDrill>> create(Uuid id, std::string name,
                                                                       const EndmillDims& dims,
                                                                       double point_angle);

    ToolKind kind_id() const override { return kKind; }
    double point_angle() const { return point_angle_; }
    double diameter_at(double height) const override;
    std::optional<double> height_for_width(double width) const override;
    double ball_radius() const override { return 0.0; }
    double tip_diameter() const override { return 0.0; }
    double angle() const override { return point_angle_; }
    TipProfile tip_profile() const override;
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;

  private:
    TwistDrill(Uuid id, std::string name, EndmillDims dims, double point_angle)
        : EndmillTool(id, std::move(name), dims), point_angle_(point_angle) {}

  protected:
    std::shared_ptr<Tool> clone_geometry(Uuid new_id) const override;
    std::string fmt_fields() const override;
    std::optional<property::OptionalValue> get_kind_property(std::string_view key) const override;
    [[nodiscard]] std::optional<CamError> refuse_kind_write(std::string_view key) const override;

  private:
    // The length of the point: where the full diameter is reached.
    double point_length() const;
    double point_angle_;
};

class LaserTool final : public Tool {
  public:
    static constexpr ToolKind kKind = ToolKind::LaserTool;
    // No checks: the laser settings are stored as given.
    static std::shared_ptr<LaserTool> create(Uuid id, std::string name, LaserSpec spec);

    ToolKind kind_id() const override { return kKind; }
    const LaserSpec& spec() const { return spec_; }
    double diameter_at(double height) const override;
    std::optional<double> height_for_width(double width) const override;
    double cutting_height() const override { return spec_.cutting_height; }
    double overall_height() const override { return spec_.overall_height; }
    double shank_width() const override { return 0.0; }
    double ball_radius() const override { return 0.0; }
    double tip_diameter() const override { return spec_.spot_size_x; }
    double angle() const override { return 0.0; }
    int32_t flutes() const override { return 0; }
    TipProfile tip_profile() const override;
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;

  private:
    LaserTool(Uuid id, std::string name, LaserSpec spec)
        : Tool(id, std::move(name)), spec_(std::move(spec)) {}

  protected:
    std::shared_ptr<Tool> clone_geometry(Uuid new_id) const override;
    std::string fmt_fields() const override;
    std::optional<property::OptionalValue> get_kind_property(std::string_view key) const override;
    [[nodiscard]] std::optional<CamError> refuse_kind_write(std::string_view key) const override;

  private:
    LaserSpec spec_;
};

class DragEngraver final : public Tool {
  public:
    static constexpr ToolKind kKind = ToolKind::DragEngraver;
    // Without an id a fresh random one is taken. An overall height not above
    // 0 becomes the cutting height.
    [[nodiscard]] static CamResult<std::shared_ptr<DragEngraver>> create(std::optional<Uuid> id,
                                                                         std::string name,
                                                                         DragSpec spec);

    ToolKind kind_id() const override { return kKind; }
    const DragSpec& spec() const { return spec_; }
    double diameter_at(double height) const override;
    std::optional<double> height_for_width(double width) const override;
    double cutting_height() const override { return spec_.cutting_height; }
    double overall_height() const override { return spec_.overall_height; }
    double shank_width() const override { return spec_.shank_width; }
    double ball_radius() const override { return 0.0; }
    double tip_diameter() const override { return spec_.tip_diameter; }
    double angle() const override { return spec_.angle; }
    // A spring-loaded bit scratches one constant width.
    bool variable_width() const override { return !spec_.spring_loaded; }
    int32_t flutes() const override { return 0; }
    TipProfile tip_profile() const override;
    std::vector<property::PropertyDescriptor> property_descriptors() const override;
    std::vector<property::PropertyDescriptor> extra_property_descriptors() const override;

  private:
    DragEngraver(Uuid id, std::string name, DragSpec spec)
        : Tool(id, std::move(name)), spec_(spec) {}

  protected:
    std::shared_ptr<Tool> clone_geometry(Uuid new_id) const override;
    std::string fmt_fields() const override;
    std::optional<property::OptionalValue> get_kind_property(std::string_view key) const override;
    [[nodiscard]] std::optional<CamError> refuse_kind_write(std::string_view key) const override;

  private:
    DragSpec spec_;
};

}  // namespace rid_uri::tool
