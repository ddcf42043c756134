/*
 * Carries why a sweep failed, as a kind plus, for Decimal, the arithmetic error behind it;
 * medial_axis_compute passes it on as text through debug_text.
 */
#pragma once
// The internal failure of the sweep.

#include <cstdint>
#include <string>

#include "decimal/decimal_number.hpp"

namespace lib_medial_axis {

struct MedialAxisError {
    enum class Kind : uint8_t {
        Decimal = 0,
        StaleNode = 2,
        MissingCell = 3,
        EmptyBeachLine = 4,
        MissingEdge = 5,
    };

    Kind kind = Kind::StaleNode;
    // Decimal only.
    decimal::DecimalError decimal = decimal::DecimalError::DivisionByZero;

    // Gives the unused decimal field the enum's zero value, so two errors of one kind built here
    // compare equal.
    static MedialAxisError of(Kind kind) { return {kind, {}}; }
    static MedialAxisError of_decimal(decimal::DecimalError e) { return {Kind::Decimal, e}; }

    // "StaleNode", …, or "Decimal(NotFinite)".
    std::string debug_text() const;

    friend bool operator==(const MedialAxisError&, const MedialAxisError&) = default;
};

}  // namespace lib_medial_axis
