#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>

// Waiting in tests for what another thread, a child process or a timer brings
// about. A test waits for the thing itself, never for a span of time: CI runs on
// a machine busy with other builds, and the board's tests run under an emulator
// that stretches every step many times over.

// How long a wait may take before the test calls it a failure. Only a failing
// test ever waits this long, so it is measured against the slowest machine that
// runs the suite, not against the time the work takes.
inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(30);

// Looks at `condition` every few milliseconds until it holds or `bound` has
// passed. A wait that runs out says what it waited for and how long:
//   ASSERT_TRUE(wait_until([&] { return ring.rows_written >= 5; }, "five rows"));
[[nodiscard]] testing::AssertionResult wait_until(const std::function<bool()>& condition,
                                                  std::string_view what,
                                                  std::chrono::milliseconds bound = kWaitBound);

// The failure text of a wait for `what` that ran out after `bound`.
testing::AssertionResult wait_ran_out(std::string_view what, std::chrono::milliseconds bound);
