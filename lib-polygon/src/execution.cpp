/*
 * Gives an execution kind its name and its number of workers; a Threads count is passed on as
 * stored, zero included.
 */
#include "lib_polygon/execution.hpp"

namespace lib_polygon {

std::string_view Execution::name() const {
    switch (kind) {
        case Kind::Serial:
            return "Serial";
        case Kind::Available:
            return "Available";
        case Kind::Threads:
            return "Threads";
    }
    return "Serial";
}

uint64_t Execution::requested_workers() const {
    switch (kind) {
        case Kind::Serial:
            return 1;
        case Kind::Available: {
            const unsigned reported = std::thread::hardware_concurrency();
            // The standard lets hardware_concurrency return 0 when the number is unknown; that
            // counts as one worker.
            return reported == 0 ? 1 : reported;
        }
        case Kind::Threads:
            return threads;
    }
    return 1;
}

}  // namespace lib_polygon
