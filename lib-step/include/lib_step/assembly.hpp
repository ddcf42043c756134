#pragma once
// Where an assembly puts its parts: each shape item (a solid, a surface
// model, a shell) in the coordinates of the model's top representation,
// once for every place the assembly uses it. A representation is placed in
// another by a relationship with a transformation (the placement of a
// product in its assembly, CONTEXT_DEPENDENT_SHAPE_REPRESENTATION with an
// ITEM_DEFINED_TRANSFORMATION) or by a MAPPED_ITEM among its items;
// representations related without a transformation share coordinates.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "lib_mesh/vec3.hpp"
#include "lib_step/step_model.hpp"

namespace lib_step {

// A rigid motion: p ↦ origin + x·p.x + y·p.y + z·p.z.
struct Transform {
    lib_mesh::Vec3 x{1.0, 0.0, 0.0};
    lib_mesh::Vec3 y{0.0, 1.0, 0.0};
    lib_mesh::Vec3 z{0.0, 0.0, 1.0};
    lib_mesh::Vec3 origin{};

    lib_mesh::Vec3 apply(lib_mesh::Vec3 p) const { return origin + x * p.x + y * p.y + z * p.z; }
    // A direction turned, not moved.
    lib_mesh::Vec3 turn(lib_mesh::Vec3 d) const { return x * d.x + y * d.y + z * d.z; }
    // `this` after `first`: p ↦ this(first(p)).
    Transform after(const Transform& first) const;
    Transform inverse() const;
    bool is_identity() const;
};

// The most places one item may take in the assembly; past it the model is
// refused (a small file of nested assemblies can ask for millions).
inline constexpr uint64_t kMaxItemPlacements = 4096;
// Representations nested deeper than this are refused.
inline constexpr int kMaxAssemblyDepth = 64;

class AssemblyPlacements {
  public:
    // Reads every representation and relationship of the model. A refusal
    // names the entity at fault ("line 12: #40 = ITEM_DEFINED_TRANSFORMATION:
    // …"), a loop of placements, or an item placed more than
    // kMaxItemPlacements times.
    [[nodiscard]] static StepResult<AssemblyPlacements> read(const StepModel& model);

    // The places of the item with that entity number, each a transform
    // into the top representation's coordinates; the identity once for an
    // item that no representation holds.
    const std::vector<Transform>& of(uint32_t item) const;

  private:
    std::unordered_map<uint32_t, std::vector<Transform>> placements_;
};

}  // namespace lib_step
