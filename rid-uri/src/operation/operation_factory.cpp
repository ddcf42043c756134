/*
 * Turns the text of an operation type into a new, empty-handed node of the matching class. The
 * text is first parsed to an OperationKind, and one switch over that kind then hands the caller's
 * id and name to the create function of the chosen class. Nothing is kept between calls, and the
 * new node is not put into a group here. An unknown type gives a null node rather than an error,
 * so the result has to be tested before it is used.
 */
#include "rid_uri/operation/operation_factory.hpp"

#include <utility>

#include "rid_uri/operation/bore/bore_operation.hpp"
#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/chamfer/chamfer_operation.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/drill/drill_operation.hpp"
#include "rid_uri/operation/engrave/engrave_operation.hpp"
#include "rid_uri/operation/laser/laser_contour.hpp"
#include "rid_uri/operation/laser/laser_engrave.hpp"
#include "rid_uri/operation/laser/laser_fill.hpp"
#include "rid_uri/operation/laser/laser_halftone.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"
#include "rid_uri/operation/laser/laser_stippling.hpp"
#include "rid_uri/operation/pause/pause_operation.hpp"
#include "rid_uri/operation/pins/pin_check_operation.hpp"
#include "rid_uri/operation/pins/pin_holes_operation.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"

namespace rid_uri::operation {

// The id is taken as given, so a caller can rebuild a node under an id it already had. The name is
// taken by value and moved into the one branch that runs.
SharedNode create_operation(std::string_view type, lib_base::Uuid id, std::string name) {
    const auto kind = parse_operation_kind(type);
    // Text that names no known kind ends here, before the optional is read by the switch.
    if (!kind) {
        return nullptr;
    }
    using pocket::PocketKind;
    using pocket::PocketOperation;
    switch (*kind) {
        // Pocket, Facing and ClearOutside share one class and differ here in the PocketKind they
        // pass.
        case OperationKind::Pocket:
            return PocketOperation::create(PocketKind::Pocket, id, std::move(name), nullptr, {});
        case OperationKind::Facing:
            return PocketOperation::create(PocketKind::Facing, id, std::move(name), nullptr, {});
        case OperationKind::ClearOutside:
            return PocketOperation::create(PocketKind::ClearOutside, id, std::move(name), nullptr,
                                           {});
        case OperationKind::Contour:
        // Both contour kinds build the same class through the same call, so the new node is not
        // told which of the two names was asked for.
        case OperationKind::HelicalContour:
            return ContourOperation::create(id, std::move(name));
        case OperationKind::VCarve:
            return vcarve::VCarveOperation::create(id, std::move(name));
        case OperationKind::Chamfer:
            return ChamferOperation::create(id, std::move(name));
        case OperationKind::Engrave:
            return EngraveOperation::create(id, std::move(name));
        case OperationKind::Bore:
            return BoreOperation::create(id, std::move(name));
        case OperationKind::Drill:
            return DrillOperation::create(id, std::move(name));
        case OperationKind::SurfaceRoughing:
            return SurfaceRoughingOperation::create(id, std::move(name));
        case OperationKind::SurfaceFinish:
            return SurfaceFinishOperation::create(id, std::move(name));
        case OperationKind::LaserContour:
            return LaserContourOperation::create(id, std::move(name));
        case OperationKind::LaserEngrave:
            return LaserEngraveOperation::create(id, std::move(name));
        case OperationKind::LaserFill:
            return LaserFillOperation::create(id, std::move(name));
        case OperationKind::LaserRaster:
            return LaserRasterOperation::create(id, std::move(name));
        case OperationKind::LaserHalftone:
            return LaserHalftoneOperation::create(id, std::move(name));
        case OperationKind::LaserStippling:
            return LaserStipplingOperation::create(id, std::move(name));
        case OperationKind::PinHoles:
            return PinHolesOperation::create(id, std::move(name));
        case OperationKind::PinCheck:
            return PinCheckOperation::create(id, std::move(name));
        case OperationKind::Pause:
            return PauseOperation::create(id, std::move(name));
    }
    // The switch has no default label, which lets a compiler warn when an enumerator has no case.
    // A kind without a case falls through to this null.
    return nullptr;
}

}  // namespace rid_uri::operation
