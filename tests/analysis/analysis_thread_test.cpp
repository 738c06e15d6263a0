/*
 * Feeds pure sine blocks through the analysis thread and checks what it paints into the shared
 * state: the spectrogram ring and the live strip. The checks cover each frequency scale, a backlog
 * of waiting blocks, a change of configuration generation while the thread runs, and row wrapping
 * in `write_rows`. The thread either runs inline until its channel's sender is gone, or on its own
 * thread and is awaited with `wait_until`. The colour map is gray, so a pixel's first byte is its
 * colour index and can be compared directly.
 */
#include "analysis/analysis_thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "analysis/analysis_pipeline.h"
#include "viz/bin_ranges.h"
#include "wait_until.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kN = 2048;

// A sine exactly on FFT bin `bin`, cut into 1024-sample blocks with continuous phase.
struct SineSource {
    uint32_t bin;
    uint64_t next = 0;
    SampleBlock block() {
        SampleBlock samples(1024);
        for (float& s : samples) {
            // Taking `next % kN` makes the phase repeat exactly every kN samples, so a sine of
            // `bin` whole periods per frame lands on that single FFT bin across block boundaries.
            // The amplitude is 0.5.
            s = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * bin * (next++ % kN) / kN));
        }
        return samples;
    }
};

Config test_config(const char* scale) {
    Config config = config_default();
    config.freq_scale = scale;
    // The full range from -120 to 0 dB keeps a 0.5-amplitude sine well inside the scale, so
    // neither it nor the floor clips to the same brightness.
    config.colormap = "gray";  // brightness is the colour index
    config.db_floor = -120.0f;
    config.db_ceil = 0.0f;
    sanitize_config(config);
    return config;
}

SharedStatePtr make_shared_state(const Config& config) {
    return std::make_shared<SharedState>("", config, std::vector<std::string>{});
}

// Runs the thread on this thread over blocks already queued; it returns once
// the queue is drained and the sender gone.
void run_to_end(SharedStatePtr shared, const Config& config,
                const std::function<void(Sender<SampleBlock>&)>& feed) {
    auto [sender, receiver] = make_channel<SampleBlock>();
    feed(sender);
    // Dropping the sender before the call means the thread drains what was queued and then sees
    // the channel closed, so it returns instead of blocking this thread.
    sender = Sender<SampleBlock>();
    analysis_thread(std::move(receiver), config, shared, kRate);
}

// Columns whose brightness is the row's maximum.
std::set<size_t> brightest_columns(const uint8_t* row, size_t columns) {
    uint8_t top = 0;
    // Only the first byte of each three-byte pixel is read. Under the gray map all three are
    // equal.
    for (size_t c = 0; c < columns; ++c) top = std::max(top, row[3 * c]);
    std::set<size_t> result;
    for (size_t c = 0; c < columns; ++c) {
        if (row[3 * c] == top) result.insert(c);
    }
    return result;
}

// More than one column can cover a bin, for example on log and mel scales where low bins span
// several columns. The result is a set, and it is compared as a whole.
std::set<size_t> columns_showing(const std::vector<BinRange>& ranges, uint32_t bin) {
    std::set<size_t> result;
    for (size_t c = 0; c < ranges.size(); ++c) {
        if (ranges[c].first <= bin && bin <= ranges[c].last) result.insert(c);
    }
    return result;
}

TEST(AnalysisThread, BrightestColumnFollowsTheInputFrequencyOnEachAxis) {
    for (const char* scale : {"log", "linear", "mel"}) {
        Config config = test_config(scale);
        auto ranges = build_bin_ranges(700, kN, kRate, scale, config.min_freq, config.max_freq);
        for (uint32_t bin : {3u, 43u, 213u, 640u, 853u}) {
            SCOPED_TRACE(std::string(scale) + " bin " + std::to_string(bin));
            auto shared = make_shared_state(config);
            SineSource source{bin};
            run_to_end(shared, config, [&](Sender<SampleBlock>& tx) {
                for (int i = 0; i < 6; ++i) tx.send(source.block());
            });
            std::set<size_t> expected = columns_showing(ranges, bin);
            ASSERT_FALSE(expected.empty());

            auto ring = shared->spectrogram_pixels.lock();
            // With 2048-sample frames from 1024-sample blocks, the first block cannot fill a
            // frame, the second fills one, and each later block adds two rows.
            ASSERT_EQ(ring->next_row, 9u);  // 0 + 1 + 2 + 2 + 2 + 2 rows
            for (uint32_t r = 0; r < 9; ++r) {
                EXPECT_EQ(brightest_columns(pixel_row(ring->pixels, r), 700), expected)
                    << "row " << r;
            }
            EXPECT_EQ(pixel_row(ring->pixels, 9)[0], 0) << "rows not yet reached stay black";

            auto live = shared->live_fft_pixels.lock();
            ASSERT_EQ(live->width, 700u);
            ASSERT_EQ(live->height, 90u);
            // The tallest bars stand on the same columns; the bottom row is lit
            // wherever any level shows, so look at the highest lit row.
            for (uint32_t y = 0; y < 90; ++y) {
                std::set<size_t> lit;
                for (size_t c = 0; c < 700; ++c) {
                    if (pixel_row(*live, y)[3 * c] != 0) lit.insert(c);
                }
                if (lit.empty()) continue;
                EXPECT_EQ(lit, expected) << "top lit row " << y;
                break;
            }
        }
    }
}

TEST(AnalysisThread, LiveStripShowsTheNewestOfTheWaitingBlocks) {
    Config config = test_config("linear");
    auto ranges = build_bin_ranges(700, kN, kRate, "linear", config.min_freq, config.max_freq);
    auto shared = make_shared_state(config);
    SineSource low{43};
    SineSource high{640};
    run_to_end(shared, config, [&](Sender<SampleBlock>& tx) {
        // All twelve blocks are queued before the thread starts. The strip must end up showing the
        // last sine, not the first or a blend of the two.
        for (int i = 0; i < 6; ++i) tx.send(low.block());
        for (int i = 0; i < 6; ++i) tx.send(high.block());
    });
    auto live = shared->live_fft_pixels.lock();
    std::set<size_t> tallest;
    for (uint32_t y = 0; y < 90 && tallest.empty(); ++y) {
        for (size_t c = 0; c < 700; ++c) {
            if (pixel_row(*live, y)[3 * c] != 0) tallest.insert(c);
        }
    }
    EXPECT_EQ(tallest, columns_showing(ranges, 640));
}

TEST(AnalysisThread, FollowsANewGenerationWithNewSizeScaleAndHiddenStrip) {
    Config config = test_config("log");
    auto shared = make_shared_state(config);
    auto [sender, receiver] = make_channel<SampleBlock>();
    std::thread thread(analysis_thread, std::move(receiver), config, shared, kRate);
    // However the test ends, the thread ends first: without a sender it returns.
    struct Ending {
        Sender<SampleBlock>& sender;
        std::thread& thread;
        ~Ending() {
            sender = Sender<SampleBlock>();
            // The sender is reset before joining, so the thread's receiver sees the channel closed
            // and returns. Otherwise a failed ASSERT could leave a joinable thread behind, which
            // terminates the program.
            if (thread.joinable()) thread.join();
        }
    } ending{sender, thread};
    SineSource source{213};

    for (int i = 0; i < 4; ++i) sender.send(source.block());
    // Four blocks give 0 + 1 + 2 + 2 = 5 rows.
    ASSERT_TRUE(wait_until([&] { return shared->spectrogram_pixels.lock()->next_row == 5; },
                           "the five rows of the first four blocks"));
    ASSERT_TRUE(wait_until(
        [&] {
            auto live = shared->live_fft_pixels.lock();
            return live->bytes != std::vector<uint8_t>(live->bytes.size(), 0);
        },
        "the live strip painted"));

    {
        auto stored = shared->config.lock();
        stored->freq_scale = "linear";
        stored->fft_overlap = 1;  // hop N: one row per two blocks
        // This is why `ranges` below is still built for kN bins.
        stored->fft_size = 8192;  // needs a restart: the frames stay at 2048
    }
    *shared->view_geometry.lock() = ViewGeometry{320, 60, 320, 40, false};
    shared->config_generation.fetch_add(1);

    for (int i = 0; i < 4; ++i) sender.send(source.block());
    ASSERT_TRUE(wait_until(
        [&] {
            auto ring = shared->spectrogram_pixels.lock();
            // At a hop of 2048, four 1024-sample blocks give two rows in the cleared ring.
            return ring->pixels.width == 320 && ring->next_row == 2;
        },
        "two rows in the spectrogram of the new size"));
    sender = Sender<SampleBlock>();
    thread.join();

    auto ring = shared->spectrogram_pixels.lock();
    ASSERT_EQ(ring->pixels.height, 60u);
    // Cleared once for the new size; the counter goes on across it.
    EXPECT_EQ(ring->restarts, 1u);
    // The count is 5 rows before the change plus 2 after it.
    EXPECT_EQ(ring->rows_written, 7u);
    auto ranges = build_bin_ranges(320, kN, kRate, "linear", config.min_freq, config.max_freq);
    for (uint32_t r = 0; r < 2; ++r) {
        EXPECT_EQ(brightest_columns(pixel_row(ring->pixels, r), 320), columns_showing(ranges, 213));
    }
    for (uint32_t r = 2; r < 60; ++r) {
        const uint8_t* row = pixel_row(ring->pixels, r);
        // 960 bytes is 320 pixels of three bytes each.
        EXPECT_EQ(std::vector<uint8_t>(row, row + 960), std::vector<uint8_t>(960, 0)) << r;
    }
    // Hidden strip: resized to the new size, black, and never painted again.
    auto live = shared->live_fft_pixels.lock();
    EXPECT_EQ(live->width, 320u);
    EXPECT_EQ(live->height, 40u);
    EXPECT_EQ(live->bytes, std::vector<uint8_t>(320 * 40 * 3, 0));
}

}  // namespace

TEST(AnalysisThread, WrittenRowsWrapAndAreCounted) {
    SpectrogramRing ring;
    ring.pixels = make_pixel_buffer(2, 3);
    RenderedRows rows;
    rows.row_bytes = 6;
    rows.count = 4;
    // Four rows of six bytes, filled with 1, 2, 3 and 4, go into a ring three rows tall. Rows 0 to
    // 2 take 1 to 3, the fourth wraps onto row 0, and `next_row` ends at 1.
    for (uint8_t value : {1, 2, 3, 4}) rows.bytes.insert(rows.bytes.end(), 6, value);
    write_rows(ring, rows);
    EXPECT_EQ(ring.next_row, 1u);
    EXPECT_EQ(ring.rows_written, 4u);
    EXPECT_EQ(pixel_row(ring.pixels, 0)[0], 4);
    // Byte 5 is the last byte of row 2's second pixel.
    EXPECT_EQ(pixel_row(ring.pixels, 2)[5], 3);

    // Rows narrower than the ring are not written, and nothing changed.
    rows.row_bytes = 3;
    rows.count = 1;
    write_rows(ring, rows);
    EXPECT_EQ(ring.next_row, 1u);
    EXPECT_EQ(ring.rows_written, 4u);
}
