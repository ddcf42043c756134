/*
 * Turns a parsed model into a table from item number to the transforms that carry the item into
 * top-level coordinates. A Reader first walks the entities in whatever order the map yields them,
 * merging representations that share coordinates and collecting the transformation relationships.
 * Only then can it decide which side of each relationship is the child, because that depends on
 * merges and product links found anywhere in the file. Last, it climbs from each item's
 * representations through their parents, composing motions on the way and remembering finished
 * results. Placement frames are made orthonormal when read, which the transpose in
 * Transform::inverse relies on.
 */
#include "lib_step/assembly.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib_step/brep.hpp"

namespace lib_step {
namespace {

using lib_mesh::Vec3;

template <class T>
using Result = StepResult<T>;

// Rebuilds the failure as InvalidArgument with the entity's line, number and keyword in front, so
// an error from a helper that only knows its message still points at a place in the file.
std::unexpected<StepError> refused_at(const StepEntity& at, std::string text) {
    return std::unexpected(StepError::invalid_argument(at.where() + ": " + text));
}

// The fallback comes back as passed, so callers hand in a unit vector. A zero-length direction
// would otherwise divide by zero.
Vec3 unit_or(Vec3 v, Vec3 fallback) {
    const double l = v.length();
    return l > 1e-12 ? v * (1.0 / l) : fallback;
}

// An optional direction argument: its coordinates, or `fallback` when unset.
Result<Vec3> direction_or(const StepModel& model, const StepRecord& record, size_t index,
                          Vec3 fallback) {
    auto arg = record.argument(index);
    // An argument list that ends before `index` counts as unset too. Any other value that is not a
    // reference to an existing entity is an error, not a fallback.
    if (!arg || (*arg)->is<StepValue::Unset>()) {
        return fallback;
    }
    auto entity = model.resolve(**arg);
    if (!entity) {
        return std::unexpected(entity.error());
    }
    return coordinates_of(**entity);
}

// The frame of an AXIS2_PLACEMENT_3D as the motion from the model's axes
// onto it: an unset axis is Z and an unset reference direction X, as the
// format has them.
Result<Transform> placement_transform(const StepModel& model, const StepEntity& e) {
    // Errors from resolving or reading a point carry no position, so they are placed at this
    // entity.
    const auto failed = [&](const StepError& error) { return refused_at(e, error.message); };
    // The double dereference needs the record to exist; transform_of checks that before calling.
    const StepRecord& r = **e.record("AXIS2_PLACEMENT_3D");
    auto origin_entity = model.resolve_argument(r, 1);
    if (!origin_entity) {
        return failed(origin_entity.error());
    }
    auto origin = coordinates_of(**origin_entity);
    auto axis = direction_or(model, r, 2, {0.0, 0.0, 1.0});
    auto ref = direction_or(model, r, 3, {1.0, 0.0, 0.0});
    if (!origin || !axis || !ref) {
        return failed(!origin ? origin.error() : !axis ? axis.error() : ref.error());
    }
    const Vec3 z = unit_or(*axis, {0.0, 0.0, 1.0});
    // Takes out the part of the reference direction that lies along the axis. With z = (0,0,1) and
    // ref = (1,0,1) the dot product is 1, leaving x = (1,0,0).
    Vec3 x = *ref - z * ref->dot(z);
    // What is left is close to zero when ref is parallel to z, and normalising it would only
    // magnify rounding noise.
    if (x.length() < 1e-9) {
        // A reference direction along the axis: any square to it.
        x = std::fabs(z.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
        // The model axis chosen above is not yet square to z, only far enough from parallel to
        // leave a usable remainder. For z = (1,0,0) the choice is (0,1,0), which stays as it is.
        x = x - z * x.dot(z);
    }
    // Unit length matters as much as squareness: the transposed axes only form the inverse when
    // both hold.
    x = unit_or(x, {1.0, 0.0, 0.0});
    return Transform{x, z.cross(x), z, *origin};
}

// The record of a CARTESIAN_TRANSFORMATION_OPERATOR(_3D) that holds the
// most of its attributes.
const StepRecord& operator_record(const StepEntity& e) {
    // Stays null if neither record is present, so this may only be called on an entity that
    // transform_of has recognised as an operator.
    const StepRecord* r = nullptr;
    for (const StepRecord& record : e.records) {
        if (record.name == "CARTESIAN_TRANSFORMATION_OPERATOR_3D" ||
            record.name == "CARTESIAN_TRANSFORMATION_OPERATOR") {
            if (r == nullptr || record.args.size() > r->args.size()) {
                r = &record;
            }
        }
    }
    return *r;
}

// A CARTESIAN_TRANSFORMATION_OPERATOR_3D as a rigid motion; a scaling or
// mirroring one is refused.
Result<Transform> operator_transform(const StepModel& model, const StepEntity& e) {
    const auto failed = [&](const StepError& error) { return refused_at(e, error.message); };
    // Name, description, axis1, axis2, local origin, scale, axis3 (the
    // simple form; a complex one spreads them over its records).
    const StepRecord& r = operator_record(e);
    // Six arguments reach as far as the scale; the third axis may be absent and is then derived
    // from the first two.
    if (r.args.size() < 6) {
        return refused_at(e, "a transformation operator in this form is not supported");
    }
    auto x_dir = direction_or(model, r, 2, {1.0, 0.0, 0.0});
    auto y_dir = direction_or(model, r, 3, {0.0, 1.0, 0.0});
    auto origin_entity = model.resolve_argument(r, 4);
    if (!x_dir || !y_dir || !origin_entity) {
        return failed(!x_dir ? x_dir.error() : !y_dir ? y_dir.error() : origin_entity.error());
    }
    auto origin = coordinates_of(**origin_entity);
    if (!origin) {
        return failed(origin.error());
    }
    // A scale that is missing or unset means 1.
    double scale = 1.0;
    if (auto s = r.argument(5); s && !(*s)->is<StepValue::Unset>()) {
        auto value = number_value(**s);
        if (!value) {
            return failed(value.error());
        }
        scale = *value;
    }
    // Compared exactly, since the axes are normalised below and a factor let through here would be
    // lost without notice.
    if (scale != 1.0) {
        return refused_at(
            e, "a scaling transformation (scale " + std::to_string(scale) + ") is not supported");
    }
    // Without a third axis the cross product of the first two stands in, which makes the frame
    // right-handed by construction.
    auto z_dir = r.args.size() > 6 ? direction_or(model, r, 6, x_dir->cross(*y_dir))
                                   : Result<Vec3>(x_dir->cross(*y_dir));
    if (!z_dir) {
        return failed(z_dir.error());
    }
    // The operator's axes made orthonormal in the order the format gives:
    // the first axis kept, the third square to it, the second completing a
    // right-handed frame.
    const Vec3 x = unit_or(*x_dir, {1.0, 0.0, 0.0});
    // The same projection as for a placement, but here x is kept and z gives way.
    Vec3 z = *z_dir - x * z_dir->dot(x);
    z = unit_or(z, std::fabs(x.z) < 0.9 ? Vec3{0.0, 0.0, 1.0} : Vec3{1.0, 0.0, 0.0});
    // The sign of the triple product tells the handedness of the axes as written. With x =
    // (1,0,0), y = (0,1,0) and z = (0,0,-1) it is -1, a reflection that no rigid motion can
    // express.
    if (z_dir->dot(x.cross(*y_dir)) < 0.0) {
        return refused_at(e, "a mirroring transformation is not supported");
    }
    // The second axis is recomputed, so the one in the file only affects the default third axis
    // and the mirror test. With x = (1,0,0) and a skewed second axis (1,1,0), z becomes (0,0,1)
    // and y becomes (0,1,0).
    return Transform{x, z.cross(x), z, *origin};
}

// The motion of an AXIS2_PLACEMENT_3D or a CARTESIAN_TRANSFORMATION_OPERATOR_3D.
Result<Transform> transform_of(const StepModel& model, const StepEntity& e) {
    if (e.has_record("AXIS2_PLACEMENT_3D")) {
        return placement_transform(model, e);
    }
    if (e.has_record("CARTESIAN_TRANSFORMATION_OPERATOR_3D") ||
        e.has_record("CARTESIAN_TRANSFORMATION_OPERATOR")) {
        return operator_transform(model, e);
    }
    return refused_at(e,
                      "a placement of this kind is not supported; placements are read as "
                      "AXIS2_PLACEMENT_3D or CARTESIAN_TRANSFORMATION_OPERATOR_3D");
}

// The motion that takes `from`'s frame onto `to`'s.
Result<Transform> between(const StepModel& model, const StepEntity& from, const StepEntity& to) {
    // Each frame is a motion from the model axes onto itself, so undoing `from` and then applying
    // `to` carries one onto the other.
    auto a = transform_of(model, from);
    if (!a) {
        return std::unexpected(a.error());
    }
    auto b = transform_of(model, to);
    if (!b) {
        return std::unexpected(b.error());
    }
    // With unturned frames at (10,0,0) and (0,5,0), the point (10,0,0) goes back to the origin and
    // then on to (0,5,0); the combined origin is (-10,5,0).
    return b->after(a->inverse());
}

// The representation record of an entity: one named REPRESENTATION or
// ending in SHAPE_REPRESENTATION, with its items list.
const StepRecord* representation_record(const StepEntity& e) {
    for (const StepRecord& r : e.records) {
        const bool named = r.name == "REPRESENTATION" || r.name.ends_with("SHAPE_REPRESENTATION");
        // The list test does real work: CONTEXT_DEPENDENT_SHAPE_REPRESENTATION also ends in
        // SHAPE_REPRESENTATION, but its second argument is a reference. Without the test,
        // read_entities would never get to read_context for it.
        if (named && r.args.size() >= 2 && r.args[1].is<StepValue::List>()) {
            return &r;
        }
    }
    return nullptr;
}

// Finds the record that holds both representations, at arguments 2 and 3. The four-argument
// minimum passes over the transformation record of a complex entity, which carries just the
// operator, and accepts the simple form, which carries all five attributes.
const StepRecord* relationship_record(const StepEntity& e) {
    for (const StepRecord& r : e.records) {
        if ((r.name == "REPRESENTATION_RELATIONSHIP" ||
             r.name == "SHAPE_REPRESENTATION_RELATIONSHIP" ||
             r.name == "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION") &&
            r.args.size() >= 4) {
            return &r;
        }
    }
    return nullptr;
}

// Gives the number only; whether an entity with that number exists is not checked. A missing
// argument and one of another type both give nothing.
std::optional<uint32_t> reference_at(const StepRecord& r, size_t index) {
    if (index >= r.args.size()) {
        return std::nullopt;
    }
    const auto* ref = r.args[index].get<StepValue::Reference>();
    return ref ? std::optional<uint32_t>(ref->id) : std::nullopt;
}

// Representations that share coordinates, as one.
class Components {
  public:
    // A number that was never joined has no entry and is its own root, so representations need no
    // registration. Each lookup points the numbers it passed straight at the root, which keeps
    // later chains short.
    uint32_t find(uint32_t a) {
        auto it = parent_.find(a);
        if (it == parent_.end()) {
            return a;
        }
        const uint32_t root = find(it->second);
        parent_[a] = root;
        return root;
    }
    void join(uint32_t a, uint32_t b) {
        a = find(a);
        b = find(b);
        // Linking a root to itself would make find recurse without end, so numbers already in one
        // group are left alone.
        if (a != b) {
            parent_[a] = b;
        }
    }

  private:
    std::unordered_map<uint32_t, uint32_t> parent_;
};

// A representation placed in another: `child`'s coordinates taken into
// `parent`'s by `motion`.
struct Placed {
    // Both numbers are representations as written until orient replaces them with the roots of
    // their coordinate groups.
    uint32_t child = 0;
    uint32_t parent = 0;
    Transform motion;
    const StepEntity* at = nullptr;
};

// A transformation relationship as written: rep_1 taken into rep_2's
// coordinates.
struct Related {
    uint32_t rep_1 = 0;
    uint32_t rep_2 = 0;
    Transform motion;  // rep_1 into rep_2
    // Its entity number is the key by which orient looks up the component named by the assembly
    // usage.
    const StepEntity* at = nullptr;
};

// Good for one pass: read() appends to the collected lists, and parents_ holds pointers into
// placed_. The model is held by reference and must outlive the reader.
class Reader {
  public:
    explicit Reader(const StepModel& model) : model_(model) {}

    Result<std::unordered_map<uint32_t, std::vector<Transform>>> read() {
        if (auto read = read_entities(); !read) {
            return std::unexpected(read.error());
        }
        // Must follow the complete entity pass, since a later join can still change the root of a
        // group, and must precede placements, which climbs through parents_.
        orient();
        std::unordered_map<uint32_t, std::vector<Transform>> out;
        for (const auto& [item, reps] : item_reps_) {
            std::vector<uint32_t> components;
            for (const uint32_t rep : reps) {
                components.push_back(components_.find(rep));
            }
            // An item listed in two representations that share coordinates is one part in one
            // place. Reducing the roots to distinct values keeps it from being counted twice.
            std::sort(components.begin(), components.end());
            components.erase(std::unique(components.begin(), components.end()), components.end());
            std::vector<Transform>& places = out[item];
            for (const uint32_t c : components) {
                auto p = placements(c, 0);
                if (!p) {
                    return std::unexpected(p.error());
                }
                places.insert(places.end(), p->begin(), p->end());
                // Adds up over all groups holding the item, beyond the limit placements keeps for
                // each group. Exactly 4096 places still pass.
                if (places.size() > kMaxItemPlacements) {
                    return std::unexpected(StepError::invalid_argument(
                        "the assembly places item #" + std::to_string(item) + " more than " +
                        std::to_string(kMaxItemPlacements) + " times"));
                }
            }
        }
        return out;
    }

  private:
    Result<void> read_entities() {
        for (const auto& [id, e] : model_.entities()) {
            if (const StepRecord* rep = representation_record(e)) {
                if (auto items = read_items(e, *rep); !items) {
                    return items;
                }
            } else if (const StepRecord* rel = relationship_record(e)) {
                if (auto related = read_relationship(e, *rel); !related) {
                    return related;
                }
            } else if (e.has_record("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION")) {
                // This and the definition below only give hints about which side is the child, so
                // whatever they cannot follow is skipped without an error.
                read_context(e);
            } else if (e.has_record("SHAPE_DEFINITION_REPRESENTATION")) {
                read_definition(e);
            }
        }
        return {};
    }

    Result<void> read_items(const StepEntity& e, const StepRecord& rep) {
        for (const StepValue& value : *rep.args[1].get<StepValue::List>()) {
            const auto* ref = value.get<StepValue::Reference>();
            if (ref == nullptr) {
                // Anything but a reference in the items list cannot name an item and is passed
                // over.
                continue;
            }
            auto item = model_.entity(ref->id);
            if (!item) {
                continue;  // read where the item is used, if it is
            }
            // A mapped item is a use of another representation, so it becomes a parent link and
            // gets no entry of its own in the table.
            if ((*item)->has_record("MAPPED_ITEM")) {
                if (auto mapped = read_mapped(e, **item); !mapped) {
                    return mapped;
                }
                continue;
            }
            item_reps_[ref->id].push_back(e.id);
        }
        return {};
    }

    // MAPPED_ITEM(name, REPRESENTATION_MAP(origin, representation), target).
    Result<void> read_mapped(const StepEntity& parent, const StepEntity& item) {
        const StepRecord& r = **item.record("MAPPED_ITEM");
        auto source = model_.resolve_argument(r, 1);
        auto target = model_.resolve_argument(r, 2);
        if (!source || !target) {
            return refused_at(item, (!source ? source.error() : target.error()).message);
        }
        auto map = (*source)->record("REPRESENTATION_MAP");
        if (!map) {
            return refused_at(item, map.error().message);
        }
        auto origin = model_.resolve_argument(**map, 0);
        auto mapped = reference_at(**map, 1);
        if (!origin || !mapped) {
            return refused_at(**source, !origin ? origin.error().message
                                                : std::string("expected an entity reference"));
        }
        // The map's origin is a frame in the mapped representation and the target a frame in the
        // parent, so laying one on the other takes the child's coordinates into the parent's.
        auto motion = between(model_, **origin, **target);
        if (!motion) {
            return std::unexpected(motion.error());
        }
        placed_.push_back({*mapped, parent.id, *motion, &item});
        return {};
    }

    Result<void> read_relationship(const StepEntity& e, const StepRecord& rel) {
        const auto rep_1 = reference_at(rel, 2);
        const auto rep_2 = reference_at(rel, 3);
        if (!rep_1 || !rep_2) {
            return {};
        }
        if (!e.has_record("REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION")) {
            // With no transformation both sides use the same coordinates and become one group,
            // with no parent or child between them.
            components_.join(*rep_1, *rep_2);
            return {};
        }
        const StepRecord& with = **e.record("REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION");
        // The simple form carries the relationship's attributes first.
        auto operator_entity = model_.resolve_argument(with, with.args.size() >= 5 ? 4 : 0);
        if (!operator_entity) {
            return refused_at(e, operator_entity.error().message);
        }
        const StepEntity& op = **operator_entity;
        // A placeholder, as the result type has no empty state that fits; both branches below
        // overwrite it.
        Result<Transform> motion = std::unexpected(StepError{});
        if (op.has_record("ITEM_DEFINED_TRANSFORMATION")) {
            const StepRecord& idt = **op.record("ITEM_DEFINED_TRANSFORMATION");
            auto item_1 = model_.resolve_argument(idt, 2);
            auto item_2 = model_.resolve_argument(idt, 3);
            if (!item_1 || !item_2) {
                return refused_at(op, (!item_1 ? item_1.error() : item_2.error()).message);
            }
            // The first item is a frame of rep_1 and the second one of rep_2, so the motion runs
            // from rep_1 to rep_2, the direction Related promises.
            motion = between(model_, **item_1, **item_2);
        } else {
            motion = transform_of(model_, op);
        }
        if (!motion) {
            return std::unexpected(motion.error());
        }
        // Kept undirected for now, because the usage and definition entities that settle the child
        // may come later in the walk.
        related_.push_back({*rep_1, *rep_2, *motion, &e});
        return {};
    }

    // CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(relationship, product shape of
    // the assembly usage): which of the relationship's representations is
    // the component's.
    void read_context(const StepEntity& e) {
        const StepRecord& r = **e.record("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION");
        const auto relationship = reference_at(r, 0);
        auto shape = model_.resolve_argument(r, 1);
        if (!relationship || !shape) {
            return;
        }
        auto pds = (*shape)->record("PRODUCT_DEFINITION_SHAPE");
        if (!pds) {
            return;
        }
        auto usage = model_.resolve_argument(**pds, 2);
        if (!usage) {
            return;
        }
        // Any product definition relationship: id, name, description,
        // relating (the assembly), related (the component).
        for (const StepRecord& ur : (*usage)->records) {
            if (const auto component = reference_at(ur, 4)) {
                // Keyed by the relationship's number; if several context entities name the same
                // relationship, the last one visited counts.
                component_of_[*relationship] = *component;
                return;
            }
        }
    }

    // SHAPE_DEFINITION_REPRESENTATION(PRODUCT_DEFINITION_SHAPE(…, product
    // definition), representation).
    void read_definition(const StepEntity& e) {
        const StepRecord& r = **e.record("SHAPE_DEFINITION_REPRESENTATION");
        auto shape = model_.resolve_argument(r, 0);
        const auto rep = reference_at(r, 1);
        if (!shape || !rep) {
            return;
        }
        auto pds = (*shape)->record("PRODUCT_DEFINITION_SHAPE");
        if (!pds) {
            return;
        }
        if (const auto definition = reference_at(**pds, 2)) {
            // A product definition may have several representations, so they are gathered and
            // orient tries each.
            reps_of_definition_[*definition].push_back(*rep);
        }
    }

    // Each transformation relationship as a child placed in its parent: the
    // component's representation is the child where the assembly usage
    // tells it (a writer may put it second), else the first, as the format
    // recommends.
    void orient() {
        for (const Related& r : related_) {
            bool child_second = false;
            if (const auto it = component_of_.find(r.at->id); it != component_of_.end()) {
                const auto reps = reps_of_definition_.find(it->second);
                if (reps != reps_of_definition_.end()) {
                    bool first = false;
                    bool second = false;
                    for (const uint32_t rep : reps->second) {
                        // Compares groups, not numbers: the product's own representation is often
                        // a plain one that is merely related to the representation holding the
                        // geometry.
                        first = first || components_.find(rep) == components_.find(r.rep_1);
                        second = second || components_.find(rep) == components_.find(r.rep_2);
                    }
                    // Swaps only on clear evidence. If both sides or neither match the component,
                    // the first stays the child.
                    child_second = second && !first;
                }
            }
            if (child_second) {
                // The stored motion takes rep_1 into rep_2; with rep_2 as the child it has to run
                // the other way.
                placed_.push_back({r.rep_2, r.rep_1, r.motion.inverse(), r.at});
            } else {
                placed_.push_back({r.rep_1, r.rep_2, r.motion, r.at});
            }
        }
        // From here placed_ must not grow, because parents_ keeps the addresses of its elements
        // and a reallocation would leave them dangling.
        for (Placed& p : placed_) {
            p.child = components_.find(p.child);
            p.parent = components_.find(p.parent);
            parents_[p.child].push_back(&p);
        }
    }

    // Every place of a component in the top representation's coordinates.
    Result<std::vector<Transform>> placements(uint32_t component, int depth) {
        // Shared subassemblies are worked out once; without this, each further path to one would
        // repeat the whole climb above it.
        if (const auto done = done_.find(component); done != done_.end()) {
            return done->second;
        }
        // Also what ends a loop: a component inside itself never reaches the point where its
        // result is stored, so the depth climbs until it passes 64.
        if (depth > kMaxAssemblyDepth) {
            return std::unexpected(StepError::invalid_argument(
                "the assembly nests representation #" + std::to_string(component) + " more than " +
                std::to_string(kMaxAssemblyDepth) + " deep, or places it inside itself"));
        }
        std::vector<Transform> out;
        const auto parents = parents_.find(component);
        if (parents == parents_.end()) {
            // A group with no parent is a top, and its own coordinates are the target.
            out.push_back(Transform{});
        } else {
            for (const Placed* p : parents->second) {
                auto above = placements(p->parent, depth + 1);
                if (!above) {
                    return std::unexpected(above.error());
                }
                for (const Transform& t : *above) {
                    // The component goes into its parent first, and the parent's place is applied
                    // to that. The counts multiply: a part used twice in a subassembly that is
                    // itself placed three times gets six transforms.
                    out.push_back(t.after(p->motion));
                }
                // Checked after each parent, so a count that multiplies from level to level is
                // stopped here before it is stored and passed down.
                if (out.size() > kMaxItemPlacements) {
                    return std::unexpected(StepError::invalid_argument(
                        "the assembly places representation #" + std::to_string(component) +
                        " more than " + std::to_string(kMaxItemPlacements) + " times"));
                }
            }
        }
        done_[component] = out;
        return out;
    }

    const StepModel& model_;
    Components components_;
    // Item number to the representations listing it, as written; duplicates and merged groups are
    // sorted out in read().
    std::unordered_map<uint32_t, std::vector<uint32_t>> item_reps_;
    std::vector<Related> related_;
    std::vector<Placed> placed_;
    std::unordered_map<uint32_t, uint32_t> component_of_;  // relationship → product definition
    std::unordered_map<uint32_t, std::vector<uint32_t>> reps_of_definition_;
    // Child group to its placements, keyed by root, so it is valid only while no further joins are
    // made.
    std::unordered_map<uint32_t, std::vector<Placed*>> parents_;
    // Finished groups only; a failure ends the whole read and is not stored.
    std::unordered_map<uint32_t, std::vector<Transform>> done_;
};

}  // namespace

// The axes are directions and are only turned, while the origin is a point and is moved as well.
// Shifting by (0,5,0) after a shift by (10,0,0) gives the origin (10,5,0).
Transform Transform::after(const Transform& first) const {
    return {turn(first.x), turn(first.y), turn(first.z), apply(first.origin)};
}

Transform Transform::inverse() const {
    // The transpose of the rotation, and the origin taken back through it.
    const Vec3 rx{x.x, y.x, z.x};
    // Swapping rows and columns undoes a rotation only while the axes are unit length and square
    // to each other, so a Transform filled in by hand must keep to that.
    const Vec3 ry{x.y, y.y, z.y};
    const Vec3 rz{x.z, y.z, z.z};
    // For a quarter turn about z with x = (0,1,0), y = (-1,0,0) and origin (10,0,0), this gives
    // (0,10,0), and the inverse then takes (10,0,0) back to zero.
    const Vec3 back{-origin.dot(x), -origin.dot(y), -origin.dot(z)};
    return {rx, ry, rz, back};
}

// Adds no tolerance of its own, so a motion that comes out as nearly the identity after rounding
// need not count as one.
bool Transform::is_identity() const {
    return x == Vec3{1.0, 0.0, 0.0} && y == Vec3{0.0, 1.0, 0.0} && z == Vec3{0.0, 0.0, 1.0} &&
           origin == Vec3{};
}

StepResult<AssemblyPlacements> AssemblyPlacements::read(const StepModel& model) {
    auto placements = Reader(model).read();
    if (!placements) {
        return std::unexpected(placements.error());
    }
    AssemblyPlacements out;
    out.placements_ = std::move(*placements);
    return out;
}

// The reference points into this object or at a shared constant, so it must not be kept longer
// than the object. An item without places is treated like an unknown one, so callers can count on
// at least one transform.
const std::vector<Transform>& AssemblyPlacements::of(uint32_t item) const {
    static const std::vector<Transform> kIdentity{Transform{}};
    const auto it = placements_.find(item);
    return it == placements_.end() || it->second.empty() ? kIdentity : it->second;
}

}  // namespace lib_step
