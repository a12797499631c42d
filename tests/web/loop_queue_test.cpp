// The road from a handler's thread to the tool's loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "web/loop_queue.h"

namespace {

using namespace std::chrono_literals;

// Tests a queue that carries work from a handler's thread to the loop's thread and brings the
// reply back. call() blocks its thread until the work has run, its time is up or the queue is
// closed, while runPending() runs what waits on whichever thread calls it. The test's own thread
// plays the loop.
TEST(LoopQueue, RunsTheWorkOnTheLoopsThreadAndAnswersTheCaller) {
    web::LoopQueue queue;
    const auto loopThread = std::this_thread::get_id();
    std::thread::id ranOn;
    web::Reply reply;
    std::thread handler([&] {
        reply = queue.call([&] {
            ranOn = std::this_thread::get_id();
            return web::ok("{\"x\":1}");
        }, 10s);
    });
    // Zero means that nothing was there to run: the handler's thread may not have queued its call
    // yet.
    while (queue.runPending() == 0) {
        std::this_thread::sleep_for(1ms);
    }
    handler.join();
    EXPECT_EQ(ranOn, loopThread);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json, "{\"x\":1}");
}

TEST(LoopQueue, WorkNotBegunInTimeIsAnswered503AndNeverRuns) {
    web::LoopQueue queue;
    std::atomic<bool> ran = false;
    const web::Reply reply = queue.call([&] {
        ran = true;
        return web::ok("{}");
    }, 20ms);
    EXPECT_EQ(reply.status, 503);
    EXPECT_NE(reply.json.find("\"error\":\"the tool did not take the request within 20 ms\""), std::string::npos)
        << reply.json;
    // Work that timed out must be gone from the queue, since its lambda refers to a caller that no
    // longer waits.
    EXPECT_EQ(queue.runPending(), 0u);
    EXPECT_FALSE(ran);
}

TEST(LoopQueue, ClosedItAnswersEveryCallAtOnceAndRunsNone) {
    web::LoopQueue queue;
    std::atomic<bool> ran = false;
    web::Reply waiting;
    std::thread handler([&] {
        waiting = queue.call([&] {
            ran = true;
            return web::ok("{}");
        }, 60s);
    });
    // The loop ends with the call waiting in the queue, or about to be.
    std::this_thread::sleep_for(20ms);
    // Both orders end alike: a call already waiting is woken with 503, one made after the close is
    // refused at once.
    queue.close();
    handler.join();
    EXPECT_EQ(waiting.status, 503);
    EXPECT_NE(waiting.json.find("the tool is stopping"), std::string::npos) << waiting.json;
    EXPECT_EQ(queue.call([&] { ran = true; return web::ok("{}"); }, 60s).status, 503);
    EXPECT_EQ(queue.runPending(), 0u);
    EXPECT_FALSE(ran);
}

TEST(LoopQueue, WakesTheLoopWhenWorkIsQueued) {
    web::LoopQueue queue;
    std::atomic<int> wakes = 0;
    queue.onQueued([&] { ++wakes; });
    std::thread handler([&] { queue.call([] { return web::ok("{}"); }, 10s); });
    while (queue.runPending() == 0) {
        std::this_thread::sleep_for(1ms);
    }
    handler.join();
    // One call queued, one wake, however often the loop polled.
    EXPECT_EQ(wakes, 1);
}

} // namespace
