/*
 * Carries a failure as a kind to branch on and a text to print, built through one factory per
 * kind.
 */
#pragma once
// The error value of the medial-axis module.

#include <cstdint>
#include <string>

namespace lib_medial_axis {

struct MedialAxisApiError {
    enum class Kind : uint8_t { InvalidArgument = 0, InvalidState = 1, ComputationFailed = 2 };

    // A default-constructed error is already an InvalidArgument with an empty message; there is no
    // "no error" kind.
    Kind kind = Kind::InvalidArgument;
    std::string message;

    static MedialAxisApiError invalid_argument(std::string message) {
        return {Kind::InvalidArgument, std::move(message)};
    }
    static MedialAxisApiError invalid_state(std::string message) {
        return {Kind::InvalidState, std::move(message)};
    }
    static MedialAxisApiError computation_failed(std::string message) {
        return {Kind::ComputationFailed, std::move(message)};
    }

    // "invalid argument: …", "invalid state: …" or "computation failed: …".
    std::string to_string() const;

    // Compares the text as well, so two errors of one kind but different wording are unequal.
    friend bool operator==(const MedialAxisApiError&, const MedialAxisApiError&) = default;
};

}  // namespace lib_medial_axis
