#include "lib_base/held.hpp"

#include <mutex>
#include <shared_mutex>
#include <type_traits>

#include <gtest/gtest.h>

namespace lib_base::held_test {
namespace {

// Only a lock that can say which mutex it holds makes a proof, and only the
// write side proves the write lock held.
static_assert(std::is_convertible_v<const std::unique_lock<std::mutex>&, Held<std::mutex>>);
static_assert(!std::is_constructible_v<Held<std::mutex>, const std::lock_guard<std::mutex>&>);
static_assert(!std::is_constructible_v<Held<std::mutex>, std::mutex&>);
static_assert(
    std::is_convertible_v<const std::shared_lock<std::shared_mutex>&, Held<std::shared_mutex>>);
static_assert(!std::is_constructible_v<HeldExclusive<std::shared_mutex>,
                                       const std::shared_lock<std::shared_mutex>&>);
static_assert(std::is_convertible_v<HeldExclusive<std::shared_mutex>, Held<std::shared_mutex>>);

TEST(Held, NamesTheMutexOfTheLockThatMadeIt) {
    std::shared_mutex mutex;
    {
        const std::shared_lock read(mutex);
        const Held<std::shared_mutex> held(read);
        EXPECT_EQ(held.mutex(), &mutex);
        held.check(mutex);
    }
    const std::unique_lock write(mutex);
    const HeldExclusive<std::shared_mutex> exclusive(write);
    const Held<std::shared_mutex> either(exclusive);
    EXPECT_EQ(either.mutex(), &mutex);
    either.check(mutex);
}

TEST(Held, AProofOfAnotherMutexOrOfNoLockStopsTheSanitizerTree) {
#if defined(VELLORAN_CHECKS)
    std::mutex mine;
    std::mutex other;
    const std::unique_lock lock(other);
    EXPECT_DEATH(Held<std::mutex>(lock).check(mine), "a lock proof of another mutex");
    const std::unique_lock unlocked(mine, std::defer_lock);
    EXPECT_DEATH(static_cast<void>(Held<std::mutex>(unlocked)), "a lock proof of a lock not held");
#else
    // Checks are built in the sanitizer trees only; elsewhere a proof is
    // the pointer alone.
    std::mutex mine;
    const std::unique_lock lock(mine);
    EXPECT_EQ(Held<std::mutex>(lock).mutex(), &mine);
#endif
}

}  // namespace
}  // namespace lib_base::held_test
