// Throughput of the spectrogram path on one core: 60 s of audio in 1024-sample
// blocks through frame cutting, windowing, FFT, column peaks, row painting,
// ring writes and the live strip, against the bare FFTW transforms of the
// same frames.
//
// Counters: audio_x_realtime is seconds of audio per wall-clock second of the
// whole path, fft_x_realtime the same for the transforms alone, and
// whole_over_fft the ratio of the two times.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "analysis/analysis_pipeline.h"
#include "analysis/row_painting.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr double kAudioSeconds = 60.0;
constexpr size_t kBlock = 1024;

struct Setup {
    uint32_t fft_size, overlap, width, live_height;
};
const Setup kSetups[] = {{2048, 4, 700, 90}, {8192, 8, 1920, 240}};

// A slow log sweep with a little noise, so the rows are never uniform.
const std::vector<SampleBlock>& audio_blocks() {
    static const std::vector<SampleBlock> blocks = [] {
        std::vector<SampleBlock> result;
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        size_t total = static_cast<size_t>(kAudioSeconds * kRate) / kBlock;
        double phase = 0.0;
        size_t n = 0;
        for (size_t b = 0; b < total; ++b) {
            SampleBlock block(kBlock);
            for (float& s : block) {
                double t = static_cast<double>(n++) / kRate;
                double freq = 20.0 * std::pow(1000.0, std::fmod(t, 10.0) / 10.0);
                phase += 2.0 * M_PI * freq / kRate;
                s = 0.5f * static_cast<float>(std::sin(phase)) + noise(rng);
            }
            result.push_back(std::move(block));
        }
        return result;
    }();
    return blocks;
}

Config bench_config(const Setup& setup) {
    Config config = config_default();
    config.fft_size = setup.fft_size;
    config.fft_overlap = setup.overlap;
    sanitize_config(config);
    return config;
}

ViewGeometry bench_geometry(const Setup& setup) {
    return ViewGeometry{setup.width, 380, setup.width, setup.live_height, true};
}

// The frames the whole path cuts, for the baseline: the audio as one aligned
// stream, frame i starting at i x hop. Transforming them where they lie reads
// the audio from memory once, as the whole path does; a separate copy of every
// frame would make the baseline stream four to eight times as much memory and
// look slower than the transforms inside the path are.
struct Frames {
    FftwRealArray stream;
    uint32_t size = 0;
    uint32_t hop = 0;
    size_t count = 0;
    const float* frame(size_t i) const { return stream.get() + i * hop; }
};

// Fails when the stream's frames are not exactly those the path cuts.
Result<Frames> baseline_frames(const Setup& setup) {
    const auto& blocks = audio_blocks();
    Frames frames;
    frames.size = setup.fft_size;
    frames.hop = frame_hop(setup.fft_size, setup.overlap);
    frames.stream = make_fftw_real_array(blocks.size() * kBlock);
    float* out = frames.stream.get();
    for (const SampleBlock& block : blocks) out = std::copy(block.begin(), block.end(), out);

    // FFTW runs a plan on other arrays only at the alignment it was made for.
    if (fftwf_alignment_of(frames.stream.get() + frames.hop) !=
        fftwf_alignment_of(frames.stream.get())) {
        return Error{"the frames are not aligned like the planning arrays"};
    }
    SampleRing ring;
    FrameBatch batch;
    for (const SampleBlock& block : blocks) {
        append_block(ring, block, setup.fft_size);
        cut_frames(ring, setup.fft_size, frames.hop, batch);
        for (size_t i = 0; i < batch.count; ++i) {
            std::span<const float> cut = batch.frame(i);
            if (!std::equal(cut.begin(), cut.end(), frames.frame(frames.count))) {
                return Error{"the cut frames are not the stream's frames"};
            }
            ++frames.count;
        }
    }
    return frames;
}

double run_fft_only(const FftPlan& plan, const Frames& frames, FftwComplexArray& out) {
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < frames.count; ++i) {
        // Frames start at multiples of the hop, as aligned as the planning arrays.
        fftwf_execute_dft_r2c(plan.plan.get(), const_cast<float*>(frames.frame(i)), out.get());
        benchmark::DoNotOptimize(out[0][0]);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WholePath(benchmark::State& state) {
    tbb::global_control one_core(tbb::global_control::max_allowed_parallelism, 1);
    const Setup& setup = kSetups[state.range(0)];
    const bool live_every_block = state.range(1) != 0;
    const Config config = bench_config(setup);
    const ViewGeometry geometry = bench_geometry(setup);
    const auto& blocks = audio_blocks();

    auto created = AnalysisPipeline::create(setup.fft_size, kRate, config, geometry);
    if (!created) {
        state.SkipWithError(created.error().text.c_str());
        return;
    }
    AnalysisPipeline& pipeline = *created.value();
    auto cut = baseline_frames(setup);
    if (!cut) {
        state.SkipWithError(cut.error().text.c_str());
        return;
    }
    const Frames& frames = cut.value();
    FftwComplexArray out = make_fftw_complex_array(setup.fft_size / 2 + 1);
    auto plan = make_fft_plan(setup.fft_size);

    SpectrogramRing ring;
    ring.pixels = make_pixel_buffer(geometry.spectrogram_width, geometry.spectrogram_height);
    PixelBuffer shared_live = make_pixel_buffer(geometry.live_fft_width, geometry.live_fft_height);
    PixelBuffer picture;

    double whole_seconds = 0.0;
    double fft_seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (pipeline.process_block(blocks[b]) > 0) write_rows(ring, pipeline.rows());
            // With every block arriving in real time each one is the newest and
            // gets the strip; when the whole minute is queued only the last does.
            bool newest = live_every_block || b + 1 == blocks.size();
            if (newest && pipeline.live_spectrum_pending()) {
                pipeline.paint_live(picture);
                if (picture.bytes.size() == shared_live.bytes.size()) {
                    std::swap(picture.bytes, shared_live.bytes);
                }
            }
        }
        benchmark::DoNotOptimize(ring.pixels.bytes.data());
        whole_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        fft_seconds += run_fft_only(*plan.value(), frames, out);
        state.ResumeTiming();
    }
    double audio = kAudioSeconds * static_cast<double>(state.iterations());
    state.counters["audio_x_realtime"] = audio / whole_seconds;
    state.counters["fft_x_realtime"] = audio / fft_seconds;
    state.counters["whole_over_fft"] = whole_seconds / fft_seconds;
    state.counters["frames"] = static_cast<double>(frames.count);
    state.SetLabel(
        std::to_string(setup.fft_size) + " pt, overlap " + std::to_string(setup.overlap) + ", " +
        std::to_string(setup.width) + " columns, strip " + std::to_string(setup.width) + "x" +
        std::to_string(setup.live_height) + (live_every_block ? " every block" : " newest only"));
}
BENCHMARK(BM_WholePath)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_FftOnly(benchmark::State& state) {
    const Setup& setup = kSetups[state.range(0)];
    auto cut = baseline_frames(setup);
    if (!cut) {
        state.SkipWithError(cut.error().text.c_str());
        return;
    }
    const Frames& frames = cut.value();
    FftwComplexArray out = make_fftw_complex_array(setup.fft_size / 2 + 1);
    auto plan = make_fft_plan(setup.fft_size);
    double seconds = 0.0;
    for (auto _ : state) seconds += run_fft_only(*plan.value(), frames, out);
    state.counters["fft_x_realtime"] =
        kAudioSeconds * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_FftOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The pieces of the path, per frame, to see where time goes.

// Transform outputs of frames spread over the minute: painting one spectrum
// over and over would let the branch predictor learn it.
std::vector<std::vector<float>> spread_spectra(const Setup& setup, const FftPlanPtr& plan) {
    constexpr size_t kSpectra = 64;
    FftWorker worker = make_fft_worker(plan);
    const auto& blocks = audio_blocks();
    std::vector<std::vector<float>> spectra;
    std::vector<float> frame;
    for (size_t i = 0; i < kSpectra; ++i) {
        frame.clear();
        for (size_t b = i * (blocks.size() / kSpectra); frame.size() < setup.fft_size; ++b) {
            frame.insert(frame.end(), blocks[b].begin(), blocks[b].end());
        }
        transform_frame(worker, frame);
        const float* out = reinterpret_cast<const float*>(worker.output.get());
        spectra.emplace_back(out, out + 2 * spectrum_bins(*plan));
    }
    return spectra;
}

void BM_PaintRow(benchmark::State& state) {
    const Setup& setup = kSetups[state.range(0)];
    auto plan = make_fft_plan(setup.fft_size).value();
    auto spectra = spread_spectra(setup, plan);
    RenderTables tables = build_render_tables(bench_config(setup), setup.fft_size, kRate,
                                              setup.width, setup.width, setup.live_height);
    LevelSteps steps = build_level_steps(tables, amplitude_scale(*plan));
    std::vector<uint8_t> row(setup.width * 3);
    size_t next = 0;
    for (auto _ : state) {
        SpectrumView view = spectrum_view(*plan, spectra[next++ % spectra.size()]);
        paint_spectrogram_row(view, tables, steps, row.data());
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(BM_PaintRow)->Arg(0)->Arg(1);

void BM_TransformFrame(benchmark::State& state) {
    const Setup& setup = kSetups[state.range(0)];
    auto plan = make_fft_plan(setup.fft_size).value();
    FftWorker worker = make_fft_worker(plan);
    std::vector<float> frame(setup.fft_size, 0.25f);
    for (auto _ : state) {
        transform_frame(worker, frame);
        benchmark::DoNotOptimize(worker.output[0][0]);
    }
}
BENCHMARK(BM_TransformFrame)->Arg(0)->Arg(1);

void BM_PaintLiveStrip(benchmark::State& state) {
    const Setup& setup = kSetups[state.range(0)];
    auto plan = make_fft_plan(setup.fft_size).value();
    FftWorker worker = make_fft_worker(plan);
    transform_frame(worker, std::span<const float>(audio_blocks()[40].data(), 1024));
    RenderTables tables = build_render_tables(bench_config(setup), setup.fft_size, kRate,
                                              setup.width, setup.width, setup.live_height);
    LevelSteps steps = build_level_steps(tables, amplitude_scale(*plan));
    SpectrumView view{reinterpret_cast<const float*>(worker.output.get()), spectrum_bins(*plan),
                      amplitude_scale(*plan)};
    PixelBuffer picture;
    for (auto _ : state) {
        paint_live_fft(view, tables, steps, picture);
        benchmark::DoNotOptimize(picture.bytes.data());
    }
}
BENCHMARK(BM_PaintLiveStrip)->Arg(0)->Arg(1);

}  // namespace
