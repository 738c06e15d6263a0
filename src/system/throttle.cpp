/*
 * Reads the board's throttle flag word and publishes it to the shared state. probe_throttle first
 * asks the firmware tool for "get_throttled" and parses its answer; only when that gives nothing
 * does it scan the hardware monitor directories for the under-voltage alarm, which can set bit 0
 * alone. throttle_monitor repeats the probe every three seconds on its own thread, and
 * store_throttle_probe keeps the last known word whenever both sources fail.
 */
#include "system/throttle.h"

#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/ascii_text.h"
#include "core/small_file.h"
#include "system/process_run.h"

namespace {

// Takes an optional leading '+' and then one or more hex digits of either case; a "0x" prefix is
// not accepted here. The value is built in 64 bits and checked after every digit, so the nine
// digits "100000000" give nothing instead of wrapping, while leading zeros are harmless.
std::optional<uint32_t> parse_hex_u32(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + static_cast<uint64_t>(digit);
        // Before the multiply the value is at most UINT32_MAX, so value * 16 + 15 still fits in 64
        // bits and the check cannot be skipped by overflow.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// A failed run, a death by signal or any non-zero exit gives nothing, so that probe_throttle falls
// back to the hardware monitor.
std::optional<uint32_t> probe_firmware_tool(const ThrottleSources& sources) {
    auto outcome =
        run_command_capturing({sources.command, "get_throttled"}, sources.command_timeout);
    if (!outcome) return std::nullopt;
    int status = outcome.value().wait_status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return parse_throttled_answer(outcome.value().standard_output);
}

}  // namespace

// Example: "  throttled=0x50005\n" is trimmed, the prefix matches, "0x" is dropped and "50005"
// parses to 0x50005. The prefix must match exactly, and spaces after '=' are allowed.
std::optional<uint32_t> parse_throttled_answer(std::string_view answer) {
    constexpr std::string_view prefix = "throttled=";
    answer = trim_ascii_space(answer);
    if (answer.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = trim_ascii_space(answer.substr(prefix.size()));
    // Only a lowercase "0x" is dropped; "0X5" then fails at the 'X'.
    if (rest.substr(0, 2) == "0x") rest.remove_prefix(2);
    return parse_hex_u32(rest);
}

// Entries are visited in directory order, and the first whose name file reads "rpi_volt" after
// trimming decides. If that monitor's alarm file cannot be read, the result is nothing and no
// further entries are tried; any iteration error also gives nothing.
std::optional<uint32_t> probe_hwmon_undervoltage(const std::filesystem::path& hwmon_dir) {
    std::error_code error;
    std::filesystem::directory_iterator entries(hwmon_dir, error);
    if (error) return std::nullopt;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) return std::nullopt;
        auto name = read_small_file(entries->path() / "name");
        if (!name || trim_ascii_space(*name) != "rpi_volt") continue;
        auto alarm = read_small_file(entries->path() / "in0_lcrit_alarm");
        if (!alarm) return std::nullopt;
        return trim_ascii_space(*alarm) == "1" ? 1u : 0u;
    }
    return std::nullopt;
}

// The hardware monitor is read only when the tool gives nothing, and its word never carries bits 1
// to 18.
std::optional<uint32_t> probe_throttle(const ThrottleSources& sources) {
    if (auto bits = probe_firmware_tool(sources)) return bits;
    return probe_hwmon_undervoltage(sources.hwmon_dir);
}

std::optional<uint32_t> probe_throttle() { return probe_throttle(ThrottleSources{}); }

// Example: last 0x50005 and probed nullopt stores 0x50005 and returns it. The word is stored as an
// int32 with the same bits.
uint32_t store_throttle_probe(SharedState& shared, uint32_t last, std::optional<uint32_t> probed) {
    if (probed) last = *probed;
    shared.throttle_bits.store(static_cast<int32_t>(last), std::memory_order_relaxed);
    return last;
}

// first_value comes from the start-up probe, so the loop sleeps before it probes. A cycle lasts
// three seconds plus the probe's own time, which may include the command timeout.
void throttle_monitor(SharedStatePtr shared, uint32_t first_value) {
    uint32_t last = first_value;
    while (true) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        last = store_throttle_probe(*shared, last, probe_throttle());
    }
}
