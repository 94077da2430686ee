// The frame pacer over a simulated loop: each frame costs some work, the swap
// either waits for the next refresh of a simulated display or returns after a
// fixed cost, and the loop sleeps until whatever the pacer answers.
#include "engine/app/frame_pacer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint64_t kMs = 1000000;

struct Display {
  bool vsync;           // swaps wait for the next refresh
  uint64_t refreshNs;   // refresh period
  uint64_t swapCostNs;  // what a swap costs when it does not wait
};

struct LoopResult {
  int frames = 0;
  int sleeps = 0;
};

// Runs the loop for `durationNs` of simulated time from `now`, `workNs` per frame.
LoopResult RunLoop(FramePacer& pacer, const Display& display, uint64_t workNs, uint64_t durationNs,
                   uint64_t* now) {
  LoopResult result;
  uint64_t end = *now + durationNs;
  while (*now < end) {
    *now += workNs;
    if (display.vsync) {
      *now = (*now / display.refreshNs + 1) * display.refreshNs;
    } else {
      *now += display.swapCostNs;
    }
    ++result.frames;
    uint64_t next = pacer.AfterSwap(*now);
    if (next != 0) {
      EXPECT_GT(next, *now) << "a deadline in the past should start the frame at once";
      *now = next;
      ++result.sleeps;
    }
  }
  return result;
}

}  // namespace

// Swaps that return without waiting end up at 60 frames a second, whatever
// they cost; swaps that wait for vertical sync are left alone.
TEST(FramePacer, PacesOnlyWhereTheSwapDoesNotWait) {
  struct Case {
    const char* name;
    bool vsyncTaken;
    int32_t refreshHz;
    Display display;
    uint64_t workNs;
    bool paced;
    int framesPerSecond;
  } cases[] = {
      {"offscreen, interval taken but ignored", true, 0, {false, 0, 50000}, 300000, true, 60},
      {"Xvfb, no interval, costly copy", false, 0, {false, 0, 3 * kMs}, kMs, true, 60},
      {"interval taken, ignored, 144 Hz display", true, 144, {false, 0, 100000}, kMs, true, 60},
      {"working vertical sync at 60 Hz", true, 60, {true, 1000000000 / 60, 0}, kMs, false, 60},
      {"working vertical sync at 144 Hz", true, 144, {true, 1000000000 / 144, 0}, kMs, false, 144},
      {"working vertical sync, rate unknown", true, 0, {true, 1000000000 / 75, 0}, kMs, false, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePacer pacer(c.vsyncTaken, c.refreshHz);
    uint64_t now = 1000 * kMs;
    RunLoop(pacer, c.display, c.workNs, kMs * 500, &now);  // settle
    LoopResult second = RunLoop(pacer, c.display, c.workNs, 1000 * kMs, &now);
    EXPECT_EQ(pacer.IsPacing(), c.paced);
    EXPECT_NEAR(second.frames, c.framesPerSecond, 2);
    if (!c.paced) {
      EXPECT_EQ(second.sleeps, 0);
    }
  }
}

TEST(FramePacer, WithoutASwapIntervalItPacesFromTheFirstFrame) {
  FramePacer pacer(false, 60);
  EXPECT_TRUE(pacer.IsPacing());
  EXPECT_EQ(pacer.AfterSwap(5 * kMs), 5 * kMs + FramePacer::kFramePeriodNs);
}

// Slow frames are not followed by a burst: a frame late by more than a
// period starts the deadlines anew, one late by less starts at once.
TEST(FramePacer, ALateFrameStartsAtOnceWithoutACatchUpBurst) {
  FramePacer pacer(false, 60);
  const uint64_t period = FramePacer::kFramePeriodNs;
  uint64_t deadline = pacer.AfterSwap(100 * kMs);
  EXPECT_EQ(deadline, 100 * kMs + period);
  // Late by 5 ms: no sleep, and the next deadline keeps the rhythm.
  EXPECT_EQ(pacer.AfterSwap(deadline + period + 5 * kMs), 0u);
  EXPECT_EQ(pacer.AfterSwap(deadline + period + 6 * kMs), deadline + 2 * period);
  // A 100 ms hitch: the next frame comes a whole period after it.
  uint64_t hitch = deadline + 2 * period + 100 * kMs;
  EXPECT_EQ(pacer.AfterSwap(hitch), hitch + period);
}

// Vertical sync that starts to work while the loop is paced (a window shown
// again) is found by the next probe; one that stops is found within frames.
TEST(FramePacer, FollowsVerticalSyncThatComesAndGoes) {
  FramePacer pacer(true, 60);
  Display ignored{false, 0, 100000};
  Display working{true, 1000000000 / 60, 0};
  uint64_t now = 1000 * kMs;
  RunLoop(pacer, ignored, kMs, 500 * kMs, &now);
  ASSERT_TRUE(pacer.IsPacing());
  LoopResult waiting = RunLoop(pacer, working, kMs, 2500 * kMs, &now);
  EXPECT_FALSE(pacer.IsPacing());
  LoopResult last = RunLoop(pacer, working, kMs, 1000 * kMs, &now);
  EXPECT_EQ(last.sleeps, 0);
  EXPECT_GT(waiting.frames, 0);
  RunLoop(pacer, ignored, kMs, 100 * kMs, &now);
  EXPECT_TRUE(pacer.IsPacing());
}

// Frames that repeat the one on screen are not swapped: they say nothing
// about the swaps and must not spin either.
TEST(FramePacer, FramesThatAreNotPresentedWaitAndDecideNothing) {
  auto idle = [](FramePacer& pacer, uint64_t* now) {
    int frames = 0;
    for (uint64_t end = *now + 1000 * kMs; *now < end; ++frames) {
      *now += 300000;
      uint64_t next = pacer.AfterSkippedSwap(*now);
      EXPECT_GT(next, *now);
      if (next > *now) *now = next;
    }
    return frames;
  };
  Display working{true, 1000000000 / 60, 0};
  Display ignored{false, 0, 100000};
  struct Case {
    const char* name;
    bool vsyncTaken;
    Display display;
  } cases[] = {{"working vertical sync", true, working},
               {"no swap interval", false, ignored},
               {"interval taken but ignored", true, ignored}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePacer pacer(c.vsyncTaken, 60);
    uint64_t now = 1000 * kMs;
    RunLoop(pacer, c.display, kMs, 500 * kMs, &now);
    bool pacing = pacer.IsPacing();
    EXPECT_NEAR(idle(pacer, &now), 60, 2);
    EXPECT_EQ(pacer.IsPacing(), pacing);
    LoopResult after = RunLoop(pacer, c.display, kMs, 1000 * kMs, &now);
    EXPECT_NEAR(after.frames, 60, 2);
    EXPECT_EQ(pacer.IsPacing(), pacing);
  }
}
