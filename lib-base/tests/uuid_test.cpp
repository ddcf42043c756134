/*
 * Checks that random ids carry the version 4 layout, do not repeat across calls, threads or a
 * fork, and convert to and from text and number pairs. The fork test passes the child's id back
 * through a pipe, because the child's memory is its own copy.
 */
#include "lib_base/uuid.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace lib_base::uuid_test {
namespace {

TEST(Uuid, NewV4HasVersionAndVariantAndIsUnique) {
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = Uuid::new_v4();
        EXPECT_EQ(id.version(), 4);
        // The top two bits of byte 8 hold the variant and must be 10, so that byte lies between
        // 0x80 and 0xBF.
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(Uuid, ThreadsAndForkedChildrenDrawApart) {
    // Each thread seeds its own generator: no two threads repeat each
    // other's ids.
    std::vector<std::vector<Uuid>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& ids : drawn) {
        threads.emplace_back([&ids] {
            for (int i = 0; i < 500; ++i) {
                ids.push_back(Uuid::new_v4());
            }
        });
    }
    // The sets of ids are read only after these joins; until then each thread is still filling its
    // own vector.
    for (std::thread& t : threads) {
        t.join();
    }
    std::set<Uuid> seen;
    for (const auto& ids : drawn) {
        for (const Uuid& id : ids) {
            EXPECT_TRUE(seen.insert(id).second);
        }
    }

    // A child forked after the parent seeded does not hand out the ids the
    // parent hands out next.
    (void)Uuid::new_v4();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child starts with a copy of the parent's memory; a generator that went on from the
        // copied state would give the same id the parent draws at the end of this test.
        const Uuid id = Uuid::new_v4();
        // _exit ends the child at once, without running the parent's exit handlers or the
        // remaining tests a second time.
        const bool sent = ::write(fds[1], id.bytes().data(), 16) == 16;
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::array<uint8_t, 16> bytes{};
    // The parent has closed its write end, so a child that dies before writing makes this read
    // return 0 instead of blocking.
    EXPECT_EQ(::read(fds[0], bytes.data(), 16), 16);
    ::close(fds[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Uuid from_child(bytes);
    EXPECT_EQ(from_child.version(), 4);
    EXPECT_NE(from_child, Uuid::new_v4());
}

TEST(Uuid, TextFormsRoundTrip) {
    const char* text = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    auto id = Uuid::parse(text);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->to_string(), text);
    EXPECT_EQ(id->simple(), "67e5504410b1426f9247bb680e5fe0c8");
    EXPECT_EQ(Uuid::parse("67E5504410B1426F9247BB680E5FE0C8"), id);
    EXPECT_EQ(Uuid::parse("{67e55044-10b1-426f-9247-bb680e5fe0c8}"), id);
    EXPECT_EQ(Uuid::parse("urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"), id);
    // The first sixteen hex digits form the high half, most significant first, and the rest the
    // low half.
    EXPECT_EQ(id->high(), 0x67e5504410b1426full);
    EXPECT_EQ(id->low(), 0x9247bb680e5fe0c8ull);
    EXPECT_EQ(Uuid::from_u64_pair(id->high(), id->low()), *id);
}

TEST(Uuid, RejectsMalformedText) {
    // The fourth text has the right length of 36 and four hyphens, but in the wrong places, so
    // counting alone would accept it. The second is one digit short and the last starts with a
    // letter that is no hex digit.
    const char* bad[] = {
        "", "67e55044-10b1-426f-9247-bb680e5fe0c", "67e55044_10b1-426f-9247-bb680e5fe0c8",
        "67e5504410b1-426f-9247-bb680e5fe0c8-", "g7e55044-10b1-426f-9247-bb680e5fe0c8"};
    for (const char* text : bad) {
        EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace lib_base::uuid_test
