/*
 * Tests how the throttle flags are obtained: parsing the firmware tool's "throttled=" answer into
 * a 32-bit word, reading an undervoltage bit from a hwmon tree built in a temporary directory, and
 * probing both sources in turn with a stub vcgencmd placed on PATH. The probe cases show that a
 * usable tool answer wins, and that an unusable answer, a failing exit, a flood of output or a
 * missing tool falls back to hwmon. A tool that hangs is cut off at the configured time-out. The
 * last test checks that a failed probe leaves the stored flags as they were.
 */
#include "system/throttle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "path_stubs.h"

namespace {

// A hwmon directory with the given entries: {directory name, name file or
// nothing, alarm file or nothing}.
struct HwmonEntry {
    std::string dir;
    std::optional<std::string> name;
    std::optional<std::string> alarm;
};

// Creates each entry's directory under root and writes name and in0_lcrit_alarm only for the
// fields that are set, so a case can leave out either file.
void make_hwmon(const std::string& root, const std::vector<HwmonEntry>& entries) {
    for (const auto& entry : entries) {
        std::filesystem::create_directories(root + "/" + entry.dir);
        if (entry.name) write_file_text(root + "/" + entry.dir + "/name", *entry.name);
        if (entry.alarm) write_file_text(root + "/" + entry.dir + "/in0_lcrit_alarm", *entry.alarm);
    }
}

// The config path does not exist, the Config is default and the string list is empty; the monitor
// test reads only throttle_bits from this state.
std::shared_ptr<SharedState> fresh_state() {
    return std::make_shared<SharedState>("/nonexistent/kestrolux.json", Config{},
                                         std::vector<std::string>{});
}

}  // namespace

TEST(ThrottleAnswer, ParsesTheFirmwareToolsFlagWord) {
    struct Case {
        std::string answer;
        std::optional<uint32_t> bits;
    };
    // Surrounding spaces are trimmed and "0x" is optional. Leading zeros beyond eight digits pass
    // as long as the value fits 32 bits, so 0x100000000 fails. A "+" sign is accepted but "-" is
    // not, and the key is case-sensitive.
    const Case cases[] = {
        {"throttled=0x50005\n", 0x50005},
        {"throttled=50005", 0x50005},
        {"  throttled=  0x0  \n", 0},
        {"throttled=0", 0},
        {"throttled=+1f", 0x1f},
        {"throttled=0xFFFFFFFF", 0xFFFFFFFF},
        {"throttled=0x00000000050005", 0x50005},
        {"throttled=0X50005", std::nullopt},  // only a lower-case prefix is removed
        {"throttled=0x100000000", std::nullopt},
        {"throttled=", std::nullopt},
        {"throttled=0x", std::nullopt},
        {"throttled=0x5 6", std::nullopt},
        {"throttled=-5", std::nullopt},
        {"Throttled=0x5", std::nullopt},
        {"error=1 error_msg=\"Command not registered\"", std::nullopt},
        {"", std::nullopt},
    };
    // The answer is streamed into the failure message so a failing case names its input.
    for (const auto& c : cases) EXPECT_EQ(parse_throttled_answer(c.answer), c.bits) << c.answer;
}

TEST(ThrottleHwmon, TheRpiVoltEntryGivesBitZero) {
    struct Case {
        std::vector<HwmonEntry> entries;
        std::optional<uint32_t> bits;
    };
    // Only the entry whose trimmed name is rpi_volt counts, so cpu_thermal's alarm of 1 is
    // ignored. Its trimmed alarm gives bit 1 only when it reads "1", so "1 1" yields 0. A missing
    // alarm file, no rpi_volt entry or an empty tree gives nothing.
    const Case cases[] = {
        {{{"hwmon0", "cpu_thermal\n", "1\n"}, {"hwmon1", "rpi_volt\n", "1\n"}}, 1u},
        {{{"hwmon0", " rpi_volt ", "0\n"}}, 0u},
        {{{"hwmon0", "rpi_volt", "1 1"}}, 0u},
        {{{"hwmon0", "rpi_volt", std::nullopt}}, std::nullopt},
        {{{"hwmon0", std::nullopt, "1"}, {"hwmon1", "cpu_thermal", "1"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A fresh directory per case keeps entries from one case out of the next.
        TempDir root;
        make_hwmon(root.path(), cases[i].entries);
        EXPECT_EQ(probe_hwmon_undervoltage(root.path()), cases[i].bits) << "case " << i;
    }
    // A root that does not exist gives nothing rather than an error.
    EXPECT_EQ(probe_hwmon_undervoltage("/nonexistent/hwmon"), std::nullopt);
}

TEST(ProbeThrottle, AsksTheFirmwareToolAndFallsBackToHwmon) {
    TempDir hwmon;
    // The hwmon fallback answers 1, which differs from the tool's 0x50005, so each expected value
    // shows which source answered.
    make_hwmon(hwmon.path(), {{"hwmon3", "rpi_volt\n", "1\n"}});
    ThrottleSources sources;
    sources.hwmon_dir = hwmon.path();

    struct Case {
        std::string stub;  // empty: no vcgencmd on PATH
        std::optional<uint32_t> bits;
    };
    // Each stub is a shell script body; the first answers only when called with get_throttled. An
    // upper-case prefix, garbage, or a non-zero exit despite valid output all lead to hwmon's 1.
    const Case cases[] = {
        {"[ \"$1\" = get_throttled ] && echo throttled=0x50005", 0x50005},
        {"echo throttled=0X50005", 1u},
        {"echo garbage", 1u},
        {"echo throttled=0x0; exit 1", 1u},
        // A flood of output must not block the command on a full pipe.
        {"i=0; while [ $i -lt 2000 ]; do echo ..............................................; "
         "i=$((i+1)); done; echo throttled=0x5",
         1u},
        {"", 1u},
    };
    for (const auto& c : cases) {
        // A new PathStubs per case, so a case with an empty script runs without any vcgencmd.
        PathStubs stubs;
        if (!c.stub.empty()) stubs.add("vcgencmd", c.stub);
        EXPECT_EQ(probe_throttle(sources), c.bits) << c.stub;
    }

    PathStubs stubs;
    stubs.add("vcgencmd", "echo throttled=0x50005");
    // With hwmon gone, the tool's answer still comes through on its own.
    sources.hwmon_dir = "/nonexistent/hwmon";
    EXPECT_EQ(probe_throttle(sources), 0x50005u);
    // Adding vcgencmd again replaces its script; with a failing tool and no hwmon the probe has
    // nothing.
    stubs.add("vcgencmd", "exit 1");
    EXPECT_EQ(probe_throttle(sources), std::nullopt);
}

TEST(ProbeThrottle, AHangingToolIsKilledAtTheTimeOut) {
    TempDir hwmon;
    make_hwmon(hwmon.path(), {{"hwmon0", "rpi_volt", "0"}});
    PathStubs stubs;
    // exec makes the sleep take over the shell, so a valid line is printed but the tool never
    // exits; the expected 0 from hwmon shows that this output is discarded.
    stubs.add("vcgencmd", "echo throttled=0x1; exec /bin/sleep 30");
    ThrottleSources sources;
    sources.hwmon_dir = hwmon.path();
    sources.command_timeout = std::chrono::milliseconds(300);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_throttle(sources), 0u);
    // Ten seconds is well under the 30 s sleep, so passing shows the probe stopped waiting before
    // the tool would have exited.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(ThrottleMonitor, KeepsTheLastKnownFlagsWhenAProbeFails) {
    auto shared = fresh_state();
    uint32_t last = 0x50005;
    // The returned value becomes the caller's last value and is also published in throttle_bits.
    last = store_throttle_probe(*shared, last, 0x4);
    EXPECT_EQ(shared->throttle_bits.load(), 0x4);
    // A failed probe returns the previous 0x4 and leaves the shared flags unchanged.
    last = store_throttle_probe(*shared, last, std::nullopt);
    EXPECT_EQ(last, 0x4u);
    EXPECT_EQ(shared->throttle_bits.load(), 0x4);
    // Zero is a real answer and clears the flags, unlike a failed probe.
    store_throttle_probe(*shared, last, 0);
    EXPECT_EQ(shared->throttle_bits.load(), 0);
}
