#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "engine/core/command_buffer.hpp"
#include "engine/core/rate_counter.hpp"

namespace {

class CommandBuffers : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_Init(0);
        ASSERT_TRUE(buffer_pool_init());
    }
    void TearDown() override {
        command_buffer_set_capacity_limit(size_t(512) * 1024 * 1024);
        buffer_pool_shutdown();
    }
};

TEST_F(CommandBuffers, GrowByDoublingFrom1024AndKeepTheBytes) {
    CommandBuffer* b = buffer_pool_take();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, 1024u);
    std::vector<size_t> capacities;
    for (int32_t i = 0; i < 1000; i++) {
        ASSERT_TRUE(command_buffer_write_i32(b, i));
        if (capacities.empty() || capacities.back() != b->capacity) capacities.push_back(b->capacity);
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{1024, 2048, 4096}));
    EXPECT_EQ(b->used, 4000u);
    // A single write larger than double still lands whole.
    std::vector<uint8_t> big(20000, 0xAB);
    ASSERT_TRUE(command_buffer_write(b, big.data(), big.size()));
    EXPECT_EQ(b->capacity, 32768u);
    for (int32_t i = 0; i < 1000; i++) {
        int32_t v = -1;
        ASSERT_TRUE(command_buffer_read(b, &v, 4));
        ASSERT_EQ(v, i);
    }
    int64_t past_end = 0;
    b->read_position = b->used - 4;
    EXPECT_FALSE(command_buffer_read(b, &past_end, 8));
    buffer_pool_return(b);
}

TEST_F(CommandBuffers, OverflowStopsWritesUntilReturned) {
    command_buffer_set_capacity_limit(4096);
    CommandBuffer* b = buffer_pool_take();
    std::vector<uint8_t> chunk(3000, 1);
    EXPECT_TRUE(command_buffer_write(b, chunk.data(), chunk.size()));
    EXPECT_FALSE(command_buffer_write(b, chunk.data(), chunk.size()));
    EXPECT_TRUE(b->overflow);
    // Later small writes are ignored too: the frame is incomplete.
    EXPECT_FALSE(command_buffer_write_i32(b, 7));
    EXPECT_EQ(b->used, 3000u);
    buffer_pool_return(b);
    CommandBuffer* again = buffer_pool_take();
    EXPECT_EQ(again, b);
    EXPECT_FALSE(again->overflow);
    EXPECT_EQ(again->used, 0u);
    EXPECT_TRUE(command_buffer_write_i32(again, 7));
    buffer_pool_return(again);
}

TEST_F(CommandBuffers, PatchOnlyInsideWrittenBytes) {
    CommandBuffer* b = buffer_pool_take();
    command_buffer_write_i32(b, 0);
    command_buffer_write_i32(b, 1);
    int32_t ms = 1234;
    EXPECT_TRUE(command_buffer_patch(b, 0, &ms, 4));
    EXPECT_FALSE(command_buffer_patch(b, 6, &ms, 4));
    int32_t first = 0;
    command_buffer_read(b, &first, 4);
    EXPECT_EQ(first, 1234);
    buffer_pool_return(b);
}

TEST_F(CommandBuffers, PoolReusesBuffersInSteadyState) {
    BufferQueue queue;
    ASSERT_TRUE(buffer_queue_init(&queue));
    for (int frame = 0; frame < 1000; frame++) {
        CommandBuffer* b = buffer_pool_take();
        command_buffer_write_i32(b, frame);
        buffer_queue_push(&queue, b);
        if (buffer_queue_count(&queue) > 2) buffer_pool_return(buffer_queue_pop(&queue));
    }
    EXPECT_LE(buffer_pool_allocated(), 3u);
    buffer_queue_destroy(&queue);
}

TEST_F(CommandBuffers, QueueIsFirstInFirstOut) {
    BufferQueue queue;
    ASSERT_TRUE(buffer_queue_init(&queue));
    for (int32_t i = 0; i < 5; i++) {
        CommandBuffer* b = buffer_pool_take();
        command_buffer_write_i32(b, i);
        buffer_queue_push(&queue, b);
    }
    EXPECT_EQ(buffer_queue_count(&queue), 5);
    for (int32_t i = 0; i < 5; i++) {
        CommandBuffer* b = buffer_queue_pop(&queue);
        ASSERT_NE(b, nullptr);
        int32_t v = -1;
        command_buffer_read(b, &v, 4);
        EXPECT_EQ(v, i);
        buffer_pool_return(b);
    }
    EXPECT_EQ(buffer_queue_pop(&queue), nullptr);
    EXPECT_EQ(buffer_queue_count(&queue), 0);
    buffer_queue_destroy(&queue);
}

// The frame queue as the simulation fills it: a new frame supersedes the
// queued ones that only draw; frames with lasting effects stay, in order.
TEST_F(CommandBuffers, ANewFrameSupersedesQueuedFramesThatOnlyDraw) {
    BufferQueue queue;
    ASSERT_TRUE(buffer_queue_init(&queue));
    auto frame = [](int32_t id, bool lasting) {
        CommandBuffer* b = buffer_pool_take();
        command_buffer_write_i32(b, id);
        b->lasting_effects = lasting;
        return b;
    };
    EXPECT_EQ(buffer_queue_push_superseding(&queue, frame(1, false)), 1);
    EXPECT_EQ(buffer_queue_push_superseding(&queue, frame(2, true)), 1);   // 1 dropped
    EXPECT_EQ(buffer_queue_push_superseding(&queue, frame(3, false)), 2);  // 2 kept
    EXPECT_EQ(buffer_queue_push_superseding(&queue, frame(4, true)), 2);   // 3 dropped
    EXPECT_EQ(buffer_queue_push_superseding(&queue, frame(5, false)), 3);
    EXPECT_EQ(buffer_queue_count(&queue), 3);

    std::vector<int32_t> ids;
    for (CommandBuffer* b = buffer_queue_take_all(&queue); b;) {
        CommandBuffer* next = b->next;
        int32_t id = -1;
        command_buffer_read(b, &id, 4);
        ids.push_back(id);
        buffer_pool_return(b);
        b = next;
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 4, 5}));
    EXPECT_EQ(buffer_queue_count(&queue), 0);
    EXPECT_EQ(buffer_queue_take_all(&queue), nullptr);
    // A renderer that never keeps up costs a bounded number of buffers.
    for (int32_t i = 0; i < 1000; i++) buffer_queue_push_superseding(&queue, frame(i, false));
    EXPECT_EQ(buffer_queue_count(&queue), 1);
    EXPECT_LE(buffer_pool_allocated(), 6u);
    buffer_queue_destroy(&queue);
}

// Frames whose only lasting effect is redrawing render targets from clear
// are superseded by a newer frame that redraws the same targets.
TEST_F(CommandBuffers, RedrawnRenderTargetsSupersedeOlderFramesThatOnlyDrewThem) {
    auto frame = [](std::initializer_list<uint64_t> targets, bool other) {
        CommandBuffer* b = buffer_pool_take();
        for (uint64_t t : targets) command_buffer_note_cleared_target(b, t);
        if (other) b->lasting_effects = b->lasting_beyond_targets = true;
        return b;
    };
    struct Case {
        std::initializer_list<uint64_t> older;
        bool older_other;
        std::initializer_list<uint64_t> newer;
        bool superseded;
    };
    const Case cases[] = {
        {{1}, false, {1}, true},
        {{1, 2}, false, {2, 1, 3}, true},
        {{1, 2}, false, {1}, false},       // target 2 would keep its older picture
        {{1}, true, {1}, false},           // something besides the target
        {{}, false, {}, true},             // nothing lasting at all
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}, false},  // too many to track
    };
    for (const Case& c : cases) {
        CommandBuffer* older = frame(c.older, c.older_other);
        CommandBuffer* newer = frame(c.newer, false);
        EXPECT_EQ(command_buffer_supersedes(newer, older), c.superseded) << c.older.size() << " " << c.newer.size();
        buffer_pool_return(older);
        buffer_pool_return(newer);
    }
    // Returned to the pool, a buffer forgets its targets.
    CommandBuffer* b = frame({1}, true);
    buffer_pool_return(b);
    CommandBuffer* again = buffer_pool_take();
    EXPECT_EQ(again->cleared_target_count, 0);
    EXPECT_FALSE(again->lasting_beyond_targets);
    buffer_pool_return(again);
}

// Buffers made while the pool is empty start as large as frames have grown,
// and a returned buffer is clean for its next use.
TEST_F(CommandBuffers, NewBuffersStartAtTheLargestReturnedSize) {
    CommandBuffer* big = buffer_pool_take();
    std::vector<uint8_t> bytes(100000, 7);
    ASSERT_TRUE(command_buffer_write(big, bytes.data(), bytes.size()));
    big->lasting_effects = true;
    size_t grown = big->capacity;
    buffer_pool_return(big);
    CommandBuffer* again = buffer_pool_take();
    EXPECT_EQ(again, big);
    EXPECT_FALSE(again->lasting_effects);
    EXPECT_EQ(again->used, 0u);
    CommandBuffer* fresh = buffer_pool_take();  // the pool is empty now
    EXPECT_EQ(fresh->capacity, grown);
    buffer_pool_return(again);
    buffer_pool_return(fresh);
}

// Producer and consumer on two threads, as simulation and main thread use
// them: every buffer arrives once, in order, and the pool stays small.
TEST_F(CommandBuffers, HandoffBetweenThreadsKeepsOrder) {
    BufferQueue queue;
    ASSERT_TRUE(buffer_queue_init(&queue));
    constexpr int32_t kFrames = 20000;
    std::thread producer([&] {
        for (int32_t i = 0; i < kFrames; i++) {
            CommandBuffer* b = nullptr;
            while (!(b = buffer_pool_take())) std::this_thread::yield();
            command_buffer_write_i32(b, i);
            buffer_queue_push(&queue, b);
            while (buffer_queue_count(&queue) > 8) std::this_thread::yield();
        }
    });
    int32_t expected = 0;
    while (expected < kFrames) {
        CommandBuffer* b = buffer_queue_pop(&queue);
        if (!b) {
            std::this_thread::yield();
            continue;
        }
        int32_t v = -1;
        ASSERT_TRUE(command_buffer_read(b, &v, 4));
        ASSERT_EQ(v, expected);
        expected++;
        buffer_pool_return(b);
    }
    producer.join();
    EXPECT_LE(buffer_pool_allocated(), 16u);
    buffer_queue_destroy(&queue);
}

TEST(RateCounter, CountsFramesOverTheLastSecond) {
    RateCounter counter;
    rate_counter_start(&counter, 1000);
    // The first frame, with no time passed: no division by zero.
    EXPECT_EQ(rate_counter_frame(&counter, 1000), 0u);
    uint32_t rate = 0;
    for (uint32_t t = 1; t <= 300; t++) rate = rate_counter_frame(&counter, 1000 + t * 1000 / 60);
    EXPECT_NEAR(rate, 60u, 1u);
    // A slower stretch: the old windows age out of the ring.
    for (uint32_t t = 1; t <= 100; t++) rate = rate_counter_frame(&counter, 6000 + t * 1000 / 30);
    EXPECT_NEAR(rate, 30u, 1u);
}

}  // namespace
