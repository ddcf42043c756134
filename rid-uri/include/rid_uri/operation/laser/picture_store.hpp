#pragma once
// The pictures one project holds, and what they may take together. A
// picture attached to several operations, or kept by their undo steps, is
// held once: an attach or a load finds the picture with the same PNG bytes
// (or, for a picture made in memory, the same pixels) and shares it, and
// the account counts each distinct picture once, for as long as anything
// holds it.
//
// Concurrency: every call takes the store's mutex for its own work only.
// `adding` is a second mutex that an attach holds from its look-up to its
// keep, so that two attaches of one project never both find room that only
// one of them has.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "lib_base/held.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/laser/engraving_image.hpp"
#include "rid_uri/operation/laser/image_settings.hpp"

namespace rid_uri::operation {

// The bytes one project's distinct pictures (their grey planes and PNG
// bytes) may take at once.
inline constexpr uint64_t kMaxProjectPictureBytes = uint64_t{512} << 20;

// What a picture holds: itself, its grey plane and its PNG bytes.
uint64_t picture_bytes(const EngravingImage& picture);

class PictureStore {
  public:
    explicit PictureStore(uint64_t limit = kMaxProjectPictureBytes) : limit_(limit) {}
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    uint64_t limit() const;
    // Tests lower it to keep their pictures small.
    void set_limit(uint64_t limit);
    // The bytes of the distinct pictures something still holds.
    uint64_t held_bytes() const;
    // How many distinct pictures something still holds.
    size_t held_count() const;

    // The held picture decoded from exactly these PNG bytes, if any: an
    // attach of a file already attached need not decode it again.
    SharedEngravingImage find(std::span<const uint8_t> png) const;
    // The held picture equal to this one (same size, pixels and PNG bytes),
    // or this one kept from now on. A new picture that does not fit beside
    // the held ones is refused (InvalidArgument, picture_budget_refusal) and
    // nothing is kept.
    [[nodiscard]] CamResult<SharedEngravingImage> keep(EngravingImage picture);
    // The same for a picture already shared (one an undo step brings back).
    [[nodiscard]] CamResult<SharedEngravingImage> keep(const SharedEngravingImage& picture);

    std::mutex& adding() { return adding_; }

  private:
    struct Entry {
        std::weak_ptr<const EngravingImage> picture;
        uint64_t digest = 0;
        uint64_t bytes = 0;
    };
    // Drops the pictures nothing holds any more, under `mutex_`.
    void purge(lib_base::Held<std::mutex> held) const;
    // The held picture equal to `picture`, if any, under `mutex_`.
    SharedEngravingImage held_equal(const EngravingImage& picture, uint64_t digest,
                                    lib_base::Held<std::mutex> held) const;
    [[nodiscard]] CamResult<SharedEngravingImage> keep_shared(SharedEngravingImage picture,
                                                              uint64_t digest);

    mutable std::mutex mutex_;
    uint64_t limit_;
    mutable std::vector<Entry> entries_;
    std::mutex adding_;
};

// The content digest a picture is found by: of its PNG bytes when it has
// them, else of its size and pixels.
uint64_t picture_digest(const EngravingImage& picture);

// "the picture would take 116 MiB beside the 420 MiB the project's
// pictures already take (…), more than the project's budget of 512 MiB for
// pictures; …".
std::string picture_budget_refusal(uint64_t needed, uint64_t held, uint64_t limit);

}  // namespace rid_uri::operation
