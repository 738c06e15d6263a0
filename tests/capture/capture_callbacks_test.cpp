/*
 * Tests the path from raw capture bytes to per-route sample blocks, and how stream errors are
 * logged. A data callback made for a sample format converts each interleaved frame to float, and
 * each CaptureRoute takes its own channel and sends a SampleBlock through its Sender. The tests
 * read the results back through the matching Receivers with try_recv. The StreamErrorGate tests
 * drive handle_stream_error with explicit second stamps, so rate limiting and loss reporting are
 * checked without real time.
 */
#include "capture/capture_callbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "capture/sample_conversion.h"
#include "fake_capture_host.h"
#include "log_lines.h"

namespace {

// Views the vector's storage as bytes, which is the shape a device hands to the data callback; the
// span borrows the vector, so the vector must outlive each call.
template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& samples) {
    return std::as_bytes(std::span<const T>(samples));
}

// Holds two channels whose receivers the tests keep, while copies of the senders go into the
// routes.
struct Paths {
    std::pair<Sender<SampleBlock>, Receiver<SampleBlock>> fft = make_channel<SampleBlock>();
    std::pair<Sender<SampleBlock>, Receiver<SampleBlock>> loudness = make_channel<SampleBlock>();

    // The FFT route comes first and the loudness route second, with different flags. The routes
    // hold their own copies of the senders, so a receiver sees its channel close only after both
    // the route and the sender kept here are gone.
    std::vector<CaptureRoute> routes(uint64_t fft_channel, uint64_t loudness_channel) {
        return {CaptureRoute{fft.first, fft_channel, false},
                CaptureRoute{loudness.first, loudness_channel, true}};
    }
};

// Signed values are divided by 2^(bits-1), and unsigned values are first shifted down by half
// their range. U8 255 becomes 127 after the shift, and 127/128 = 0.9921875. I32 max, 2147483647,
// becomes 2^31 as a float, and 2^31/2^31 = 1.0.
TEST(SampleConversion, EveryFormatMapsToFullScale) {
    struct Case {
        const char* what;
        float got;
        float expected;
    };
    const Case cases[] = {
        {"I8 min", sample_to_float(int8_t{-128}), -1.0f},
        {"I8 max", sample_to_float(int8_t{127}), 127.0f / 128.0f},
        {"U8 mid", sample_to_float(uint8_t{128}), 0.0f},
        {"U8 min", sample_to_float(uint8_t{0}), -1.0f},
        {"U8 max", sample_to_float(uint8_t{255}), 0.9921875f},
        {"I16 half", sample_to_float(int16_t{16384}), 0.5f},
        {"I16 min", sample_to_float(int16_t{-32768}), -1.0f},
        {"U16 mid", sample_to_float(uint16_t{32768}), 0.0f},
        {"U16 min", sample_to_float(uint16_t{0}), -1.0f},
        {"I32 min", sample_to_float(std::numeric_limits<int32_t>::min()), -1.0f},
        {"I32 quarter", sample_to_float(int32_t{1 << 29}), 0.25f},
        // Rounds to 2^31 in float first, as the signed path does.
        {"I32 max", sample_to_float(std::numeric_limits<int32_t>::max()), 1.0f},
        {"U32 mid", sample_to_float(uint32_t{2147483648u}), 0.0f},
        {"U32 min", sample_to_float(uint32_t{0}), -1.0f},
        {"U32 max", sample_to_float(std::numeric_limits<uint32_t>::max()), 1.0f},
        {"F32", sample_to_float(-0.75f), -0.75f},
        {"F64 narrowed", sample_to_float(0.1), 0.1f},
    };
    // Exact float equality holds here because every expected value is the exactly rounded quotient
    // that the conversion produces.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// The buffer holds the interleaved frames (16384,-16384), (0,32767), (-32768,1) and (8192,0).
// Route 0 takes the left samples: 0.5, 0, -1, 0.25. Route 1 takes the right ones: -0.5,
// 32767/32768, 1/32768, 0.
TEST(DataCallback, StereoI16TwoRoutesTakeTheirOwnChannels) {
    Paths paths;
    auto callback = make_data_callback(SampleFormat::I16, paths.routes(0, 1), 2);
    ASSERT_TRUE(callback);
    std::vector<int16_t> buffer{16384, -16384, 0, 32767, -32768, 1, 8192, 0};
    (*callback)(bytes_of(buffer));
    EXPECT_EQ(*paths.fft.second.try_recv(), (SampleBlock{0.5f, 0.0f, -1.0f, 0.25f}));
    EXPECT_EQ(*paths.loudness.second.try_recv(),
              (SampleBlock{-0.5f, 32767.0f / 32768.0f, 1.0f / 32768.0f, 0.0f}));
}

// The device has one channel, so loudness channel 1 falls back to channel 0. With one channel each
// frame is one sample, so both blocks equal the input.
TEST(DataCallback, ChannelBeyondTheDeviceTakesTheLastOne) {
    Paths paths;
    auto callback = make_data_callback(SampleFormat::F32, paths.routes(0, 1), 1);
    std::vector<float> mono{0.1f, 0.2f, 0.3f};
    (*callback)(bytes_of(mono));
    EXPECT_EQ(*paths.fft.second.try_recv(), mono);
    EXPECT_EQ(*paths.loudness.second.try_recv(), mono);
}

// Even an empty buffer yields exactly one empty block per route, and the second try_recv finds the
// queue empty.
TEST(DataCallback, EmptyBufferSendsOneEmptyBlockPerRoute) {
    Paths paths;
    auto callback = make_data_callback(SampleFormat::U8, paths.routes(0, 1), 2);
    (*callback)(std::span<const std::byte>());
    EXPECT_EQ(*paths.fft.second.try_recv(), SampleBlock{});
    EXPECT_EQ(*paths.loudness.second.try_recv(), SampleBlock{});
    EXPECT_FALSE(paths.fft.second.try_recv());
}

// The FFT route reads channel 1 of the frames (0,32768) and (65535,0), so it gets 32768→0.0 and
// 0→-1.0. Both calls still deliver after the loudness receiver has closed.
TEST(DataCallback, GoneLoudnessReceiverDoesNotStopTheFftRoute) {
    Paths paths;
    auto callback = make_data_callback(SampleFormat::U16, paths.routes(1, 0), 2);
    paths.loudness.second.close();
    std::vector<uint16_t> buffer{0, 32768, 65535, 0};
    (*callback)(bytes_of(buffer));
    (*callback)(bytes_of(buffer));
    EXPECT_EQ(*paths.fft.second.try_recv(), (SampleBlock{0.0f, -1.0f}));
    EXPECT_EQ(*paths.fft.second.try_recv(), (SampleBlock{0.0f, -1.0f}));
}

// These formats have no conversion, so no callback is made and the optional stays empty.
TEST(DataCallback, FormatsWithoutConversionHaveNoCallback) {
    for (SampleFormat format :
         {SampleFormat::I24, SampleFormat::I64, SampleFormat::U24, SampleFormat::U64,
          SampleFormat::DsdU8, SampleFormat::DsdU16, SampleFormat::DsdU32}) {
        Paths paths;
        EXPECT_FALSE(make_data_callback(format, paths.routes(0, 1), 2))
            << sample_format_name(format);
    }
}

// The build fails before the host opens anything. A use_count of 1 shows the failed build kept no
// copy of health.
TEST(BuildCaptureStream, UnsupportedFormatBuildsNothingAndReleasesTheRoutes) {
    FakeCaptureHost host;
    host.add({"A"});
    auto device = host.devices().value().front();
    Paths paths;
    auto health = std::make_shared<StreamHealth>();
    auto stream = build_capture_stream(*device, StreamConfig{2, 48000, std::nullopt},
                                       SampleFormat::I24, paths.routes(0, 1), health);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().text, "Sample-Format I24 nicht unterstützt");
    EXPECT_TRUE(host.streams.empty());
    EXPECT_EQ(health.use_count(), 1);
    paths.fft.first = Sender<SampleBlock>();
    EXPECT_FALSE(paths.fft.second.recv());  // no sender left: the route was released
}

// Errors arrive at seconds 1000, 1000, 1001 and 1002. The first is logged and the next two are
// counted. The one at 1002, two seconds after the last logged line, is logged with "+2", and the
// count is reset. An overrun does not mark the stream lost.
TEST(StreamErrorGate, OneLinePerTwoSecondsWithTheCountOfTheRest) {
    LogSince log;
    StreamErrorGate gate;
    StreamHealth health;
    const StreamError overrun{StreamErrorKind::xrun, ""};
    for (uint64_t second : {1000, 1000, 1001, 1002})
        handle_stream_error(overrun, health, gate, second);
    EXPECT_FALSE(health.lost());
    EXPECT_EQ(log.audio_lines(),
              (std::vector<std::string>{
                  "[audio] Stream-Fehler: A buffer underrun or overrun occurred.",
                  "[audio] Stream-Fehler: A buffer underrun or overrun occurred. (+2 weitere in "
                  "~2 s unterdrückt)"}));
    EXPECT_EQ(gate.suppressed, 0u);
}

// Losses go past the rate limit: each is logged, and last_logged stays 0. A loss with empty text
// is logged with the kind's standard description.
TEST(StreamErrorGate, EveryLossIsLoggedAndSetsTheFlag) {
    LogSince log;
    StreamErrorGate gate;
    StreamHealth health;
    handle_stream_error({StreamErrorKind::device_not_available, "Device disconnected"}, health,
                        gate, 5000);
    handle_stream_error({StreamErrorKind::stream_invalidated, ""}, health, gate, 5000);
    handle_stream_error({StreamErrorKind::host_unavailable, "gone"}, health, gate, 5000);
    EXPECT_TRUE(health.lost());
    EXPECT_EQ(log.audio_lines(),
              (std::vector<std::string>{
                  "[audio] Geräteverlust gemeldet: Device disconnected",
                  "[audio] Geräteverlust gemeldet: The stream configuration is no longer valid "
                  "and must be rebuilt.",
                  "[audio] Geräteverlust gemeldet: gone"}));
    EXPECT_EQ(gate.last_logged, 0u);
}

// Cases are (quiet, delivered, logged). A loss is left out of the log only when health is quiet
// and no audio has come yet; the lost flag is set in every case.
TEST(StreamErrorGate, LossBeforeAudioStaysOutOfTheLogWhileRetryingQuietly) {
    struct Case {
        bool quiet;
        bool delivered;
        bool logged;
    };
    const Case cases[] = {{true, false, false}, {true, true, true}, {false, false, true}};
    for (const Case& c : cases) {
        LogSince log;
        StreamErrorGate gate;
        StreamHealth health(c.quiet);
        if (c.delivered) health.report_audio();
        handle_stream_error({StreamErrorKind::device_not_available, "Device disconnected"}, health,
                            gate, 5000);
        EXPECT_TRUE(health.lost());
        EXPECT_EQ(log.has("[audio] Geräteverlust gemeldet: Device disconnected"), c.logged)
            << c.quiet << c.delivered;
    }
}

// A single stereo I16 frame (1,2) is enough to mark health as delivering. The loudness route on
// channel 1 gets 2/32768.
TEST(BuildCaptureStream, EveryBufferCountsAsAudio) {
    FakeCaptureHost host;
    host.add({"A"});
    auto device = host.devices().value().front();
    Paths paths;
    auto health = std::make_shared<StreamHealth>();
    auto stream = build_capture_stream(*device, StreamConfig{2, 48000, std::nullopt},
                                       SampleFormat::I16, paths.routes(0, 1), health);
    ASSERT_TRUE(stream);
    EXPECT_FALSE(health->delivering());
    std::vector<int16_t> frame{1, 2};
    host.streams.at(0)->on_data(bytes_of(frame));
    EXPECT_TRUE(health->delivering());
    EXPECT_EQ(*paths.loudness.second.try_recv(), (SampleBlock{2.0f / 32768.0f}));
}

}  // namespace
