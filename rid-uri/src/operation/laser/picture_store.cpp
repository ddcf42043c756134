/*
 * Shares one copy among equal pictures and refuses a new one that would push the total past a byte
 * limit. Entries hold weak references, so the store keeps no picture alive, and expired entries
 * are purged under the lock before a search or a sum. Both forms of keep end in keep_shared, which
 * searches, checks the budget and adds the entry in one locked section. A picture equal to a held
 * one is answered with the held one and never meets the budget check.
 */
#include "rid_uri/operation/laser/picture_store.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "rid_uri/operation/surface/mesh_budget.hpp"

namespace rid_uri::operation {
namespace {

// FNV-1a over bytes, 64 bits: a digest to find candidates by, never trusted
// alone (equal pictures are compared whole).
uint64_t fnv1a(uint64_t hash, std::span<const uint8_t> bytes) {
    // The running hash comes in as an argument, so hashing two spans in turn gives the same result
    // as hashing them joined.
    for (const uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3ull;
    }
    return hash;
}

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;

uint64_t digest_of_png(std::span<const uint8_t> png) {
    // Tagged so that PNG bytes and a pixel plane never share a digest.
    const uint8_t tag = 1;
    return fnv1a(fnv1a(kFnvOffset, std::span(&tag, 1)), png);
}

// Sizes are compared first so that memcmp stays inside both buffers, and two empty planes are
// equal without handing it a data pointer that may be null. Zero and negative zero count as
// different.
bool same_pixels(const EngravingImage& a, const EngravingImage& b) {
    // Bit for bit: a NaN pixel is the same NaN here.
    return a.pixels.size() == b.pixels.size() &&
           (a.pixels.empty() ||
            std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)) == 0);
}

bool same_picture(const EngravingImage& a, const EngravingImage& b) {
    return a.width == b.width && a.height == b.height && a.image_data == b.image_data &&
           same_pixels(a, b);
}

}  // namespace

// Counts capacity rather than size, since that is the memory really allocated: room for 1000
// floats with 10 in use counts as 1000.
uint64_t picture_bytes(const EngravingImage& picture) {
    return sizeof(EngravingImage) + picture.pixels.capacity() * sizeof(float) +
           (picture.image_data ? picture.image_data->capacity() : 0);
}

// When PNG bytes are present they alone are hashed, which lets find compute the same digest
// without pixels; the size and pixels are left to same_picture. Otherwise width and height go in
// ahead of the pixels, so a 2 by 8 and a 4 by 4 plane of the same values are hashed differently.
uint64_t picture_digest(const EngravingImage& picture) {
    if (picture.image_data) {
        return digest_of_png(*picture.image_data);
    }
    const uint8_t tag = 2;
    uint64_t hash = fnv1a(kFnvOffset, std::span(&tag, 1));
    for (const uint64_t size : {picture.width, picture.height}) {
        // The number is hashed as it lies in memory, so the digest depends on the machine's byte
        // order and suits use within one process.
        hash = fnv1a(hash, std::span(reinterpret_cast<const uint8_t*>(&size), sizeof(size)));
    }
    return fnv1a(hash, std::span(reinterpret_cast<const uint8_t*>(picture.pixels.data()),
                                 picture.pixels.size() * sizeof(float)));
}

uint64_t PictureStore::limit() const {
    const std::lock_guard lock(mutex_);
    return limit_;
}

// Lowering the limit drops nothing already held; it only affects later calls that try to add a
// picture.
void PictureStore::set_limit(uint64_t limit) {
    const std::lock_guard lock(mutex_);
    limit_ = limit;
}

// The caller passes its lock as proof that the mutex is held. Purging first means that sums and
// counts leave out the pictures that had expired by then.
void PictureStore::purge(lib_base::Held<std::mutex> held) const {
    held.check(mutex_);
    std::erase_if(entries_, [](const Entry& entry) { return entry.picture.expired(); });
}

uint64_t PictureStore::held_bytes() const {
    const std::unique_lock lock(mutex_);
    purge(lock);
    uint64_t bytes = 0;
    for (const Entry& entry : entries_) {
        bytes += entry.bytes;
    }
    return bytes;
}

size_t PictureStore::held_count() const {
    const std::unique_lock lock(mutex_);
    purge(lock);
    return entries_.size();
}

// Finds only pictures that carry PNG bytes; one held as pixels alone never matches.
SharedEngravingImage PictureStore::find(std::span<const uint8_t> png) const {
    const uint64_t digest = digest_of_png(png);
    const std::unique_lock lock(mutex_);
    purge(lock);
    for (const Entry& entry : entries_) {
        if (entry.digest != digest) {
            continue;
        }
        // The last owner may let go after the purge, so lock() can still give null. Once locked,
        // the picture stays alive through the comparison and the return.
        if (auto held = entry.picture.lock();
            held && held->image_data && std::ranges::equal(*held->image_data, png)) {
            return held;
        }
    }
    return nullptr;
}

SharedEngravingImage PictureStore::held_equal(const EngravingImage& picture, uint64_t digest,
                                              lib_base::Held<std::mutex> held) const {
    held.check(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.digest != digest) {
            continue;
        }
        if (auto held = entry.picture.lock(); held && same_picture(*held, picture)) {
            return held;
        }
    }
    return nullptr;
}

// The lock must be released before keep_shared, which takes the same mutex. Another thread may add
// an equal picture in that gap, which is why keep_shared searches again.
CamResult<SharedEngravingImage> PictureStore::keep(EngravingImage picture) {
    const uint64_t digest = picture_digest(picture);
    {
        const std::unique_lock lock(mutex_);
        purge(lock);
        if (auto held = held_equal(picture, digest, lock)) {
            return held;
        }
    }
    return keep_shared(std::make_shared<const EngravingImage>(std::move(picture)), digest);
}

CamResult<SharedEngravingImage> PictureStore::keep(const SharedEngravingImage& picture) {
    // A null picture passes through as a success and adds no entry.
    if (!picture) {
        return picture;
    }
    return keep_shared(picture, picture_digest(*picture));
}

CamResult<SharedEngravingImage> PictureStore::keep_shared(SharedEngravingImage picture,
                                                          uint64_t digest) {
    const std::unique_lock lock(mutex_);
    purge(lock);
    // The very same object may be offered again; finding it by pointer avoids a whole comparison
    // and a second entry that would count its bytes twice.
    if (std::any_of(entries_.begin(), entries_.end(),
                    [&](const Entry& entry) { return entry.picture.lock() == picture; })) {
        return picture;
    }
    if (auto held = held_equal(*picture, digest, lock)) {
        return held;
    }
    uint64_t held_bytes = 0;
    for (const Entry& entry : entries_) {
        held_bytes += entry.bytes;
    }
    const uint64_t bytes = picture_bytes(*picture);
    // Testing bytes first keeps the subtraction from wrapping, and subtracting avoids an
    // overflowing sum. With a limit of 100 and 70 held, 30 more is accepted (70 is not above 70)
    // and 31 is refused (70 is above 69).
    if (bytes > limit_ || held_bytes > limit_ - bytes) {
        return std::unexpected(
            CamError::invalid_argument(picture_budget_refusal(bytes, held_bytes, limit_)));
    }
    entries_.push_back(Entry{picture, digest, bytes});
    return picture;
}

std::string picture_budget_refusal(uint64_t needed, uint64_t held, uint64_t limit) {
    return "the picture would take " + mebibytes(needed) + " beside the " + mebibytes(held) +
           " the project's pictures already take (its operations' and its undo steps'), more "
           "than the project's budget of " +
           mebibytes(limit) +
           " for pictures; scale the picture down, or save and reopen the project to let go of "
           "the pictures only its undo steps hold";
}

}  // namespace rid_uri::operation
