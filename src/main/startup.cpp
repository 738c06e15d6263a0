#include "main/startup.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_thread.h"
#include "capture/capture_supervisor.h"
#include "capture/demo_sweep.h"
#include "config/config_file.h"
#include "core/log_ring.h"
#include "core/log_safe_text.h"
#include "core/thread_spawn.h"
#include "display/display_setup.h"
#include "display/failed_display.h"
#include "inputs/inputs_poller.h"
#include "loudness/loudness_thread.h"
#include "main/app_window.h"
#include "main/device_handlers.h"
#include "main/logic/local_address.h"
#include "main/logic/startup_logic.h"
#include "main/refresh_tick.h"
#include "main/settings_callbacks.h"
#include "main/stop_signals.h"
#include "main/window_rows.h"
#include "system/power_actions.h"
#include "system/stop_request.h"
#include "system/throttle.h"
#include "web/web_server.h"

namespace {

// The display platforms of the board have no window manager: there the window
// takes the whole screen. Elsewhere it is a normal window of its preferred size.
void show_window(QQuickWindow& window) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("linuxfb") || platform == QLatin1String("eglfs")) {
        window.showFullScreen();
    } else {
        window.show();
    }
}

}  // namespace

namespace {

constexpr uint32_t kAssumedRate = 48000;
constexpr auto kRatesTimeout = std::chrono::seconds(5);
// How often the wait for the rates looks whether a stop was asked for.
constexpr auto kStopLookPeriod = std::chrono::milliseconds(100);

QtMessageHandler previous_message_handler = nullptr;

// What Qt says while it opens the platform: a display that gives no screen
// says why only in Qt's warnings.
struct QtStartMessages {
    std::mutex mutex;
    bool collecting = false;
    std::vector<std::string> messages;
};
QtStartMessages qt_start_messages;

void collect_qt_start_message(QtMsgType type, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    std::lock_guard lock(qt_start_messages.mutex);
    if (qt_start_messages.collecting) {
        qt_start_messages.messages.push_back(message.trimmed().toStdString());
    }
}

// Starts or ends collecting; ending gives what was collected.
std::vector<std::string> collect_qt_start_messages(bool collecting) {
    std::lock_guard lock(qt_start_messages.mutex);
    qt_start_messages.collecting = collecting;
    return std::exchange(qt_start_messages.messages, {});
}

// Qt ends the process with abort() on a fatal message, for example when no
// platform plugin can be loaded. The program ends with an error status instead.
void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The window states its size limits for the platforms that size windows;
    // the full-screen and offscreen ones say each time that they ignore them.
    if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
    collect_qt_start_message(type, message);
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Error: %s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (previous_message_handler != nullptr) previous_message_handler(type, context, message);
}

int fail(const std::string& text) {
    std::fprintf(stderr, "Error: %s\n", text.c_str());
    return 1;
}

// Starts the program again in place with the displays that failed in this run
// handed on, so that no start of this run takes one of them again before it
// changed: a service manager's start would know none of them. Nothing when a
// stop was asked for.
std::optional<Error> restart_passing_over(const std::vector<FailedDisplay>& failed) {
    return restart_in_place(std::string(kFailedDisplayVariable) + "=" +
                            failed_displays_text(failed));
}

// Qt's linuxfb goes on without a screen when the device it was given cannot be
// one, and the first window would end the program. On a display it chose
// itself the program starts again instead, in place, passing over this display
// and those that failed before it: the new start takes the next display, or
// runs offscreen when none is left, and takes a display then once it is new or
// changed. Qt is ended first, so that it gives the virtual terminal back in
// text mode. A stop asked for ends the program instead.
int fall_back_offscreen(const DisplaySetup& display, std::unique_ptr<QGuiApplication> application,
                        const std::vector<std::string>& qt_messages, SharedState& shared) {
    std::vector<FailedDisplay> failed = display.failed;
    failed.push_back(failed_display(display.choice, qt_messages));
    log_push("[main] Anzeige ohne Bildschirm: " + log_safe_text(failed.back().why) +
             "; Neustart ohne sie, die Einstellungsseite bleibt erreichbar");
    application.reset();
    const std::optional<Error> error = restart_passing_over(failed);
    if (!error) end_cleanly(shared);
    log_push("[main] Neustart ohne diese Anzeige fehlgeschlagen: " + error->text);
    return fail("no screen on " + display.choice.device);
}

// The capture supervisor's rates, waited for at most kRatesTimeout; a stop
// asked for meanwhile ends the wait.
RecvStatus wait_for_rates(Receiver<ReadyRates>& receiver, ReadyRates& rates) {
    const auto deadline = std::chrono::steady_clock::now() + kRatesTimeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) return RecvStatus::timed_out;
        const RecvStatus status = receiver.recv_for(std::min(left, kStopLookPeriod), rates);
        if (status != RecvStatus::timed_out || stop_requested()) return status;
    }
}

ReadyRates start_sample_source(bool demo, const Config& config, const SharedStatePtr& shared,
                               Sender<SampleBlock> fft_samples,
                               Sender<SampleBlock> loudness_samples) {
    if (demo) {
        log_push("[audio] Demo-Modus: synthetisches Testsignal (Sweep) erzwungen.");
        shared->audio_ok.store(true, std::memory_order_relaxed);
        spawn_detached([fft = std::move(fft_samples), loudness = std::move(loudness_samples)] {
            demo_sweep_thread(fft, loudness);
        });
        return {kAssumedRate, kAssumedRate};
    }
    auto [ready_sender, ready_receiver] = make_channel<ReadyRates>(1);
    spawn_detached([config, fft = std::move(fft_samples), loudness = std::move(loudness_samples),
                    ready = std::move(ready_sender),
                    shared] { audio_supervisor_thread(config, fft, loudness, ready, shared); });
    ReadyRates rates;
    if (wait_for_rates(ready_receiver, rates) != RecvStatus::received) {
        // Nothing to say about the device of a program that is ending.
        if (!stop_requested()) {
            log_push("[audio] Kein Eingabegerät beim Start – warte im Hintergrund auf Anschluss.");
        }
        rates = {kAssumedRate, kAssumedRate};
    }
    return rates;
}

// Starts the worker threads. The web server's thread is the caller's to end:
// it answers from the shared texts and the log ring, which the end of the
// program destroys.
std::unique_ptr<WebServerThread> start_workers(const Config& config, const SharedStatePtr& shared,
                                               const ReadyRates& rates,
                                               Receiver<SampleBlock> fft_receiver,
                                               Receiver<SampleBlock> loudness_receiver) {
    auto fft_cell = std::make_shared<Receiver<SampleBlock>>(std::move(fft_receiver));
    spawn_detached([fft_cell, config, shared, rate = rates.fft_rate] {
        analysis_thread(std::move(*fft_cell), config, shared, rate);
    });
    auto loudness_cell = std::make_shared<Receiver<SampleBlock>>(std::move(loudness_receiver));
    spawn_detached([loudness_cell, shared, rate = rates.loudness_rate] {
        loudness_thread(std::move(*loudness_cell), shared, rate);
    });
    // A broken config lock still holds a usable port number.
    const uint16_t port = shared->config.lock()->web_port;
    auto web_server = std::make_unique<WebServerThread>(shared, port);
    spawn_detached([shared] { inputs_poll_loop(shared); });
    if (auto bits = probe_throttle()) {
        shared->throttle_bits.store(static_cast<int32_t>(*bits), std::memory_order_relaxed);
        spawn_detached([shared, first = *bits] { throttle_monitor(shared, first); });
    } else {
        shared->throttle_bits.store(-1, std::memory_order_relaxed);
    }
    return web_server;
}

}  // namespace

int run_kestrolux(int& qt_argc, char** qt_argv, const std::vector<std::string>& arguments) {
    // Qt reads the platform when the application object is made, long after the
    // worker threads started; the environment is changed while none runs yet.
    // From here on a stop signal ends the program cleanly.
    install_stop_signals();
    const DisplaySetup display = set_up_display_platform();
    const std::string path = config_path_from_environment();
    LoadedConfig loaded = load_startup_config(path);
    const Config config = loaded.config;

    const std::vector<std::string> devices = list_capture_device_names();
    log_push("[main] Eingabegeräte: " + device_list_text(devices));

    auto shared = std::make_shared<SharedState>(path, config, devices, loaded.unreadable);
    auto [fft_sender, fft_receiver] = make_channel<SampleBlock>();
    auto [loudness_sender, loudness_receiver] = make_channel<SampleBlock>();

    const bool demo = demo_requested(arguments, std::getenv("KESTROLUX_DEMO") != nullptr);
    const ReadyRates rates = start_sample_source(demo, config, shared, std::move(fft_sender),
                                                 std::move(loudness_sender));
    // A stop asked for while the program waited for its capture device.
    if (stop_requested()) end_cleanly(*shared);
    shared->synthetic.store(demo, std::memory_order_relaxed);
    log_push("[main] FFT-Rate " + std::to_string(rates.fft_rate) + " Hz, Loudness-Rate " +
             std::to_string(rates.loudness_rate) + " Hz");
    // Stopped, and its thread ended, when this function returns, before the
    // program's static objects go.
    const std::unique_ptr<WebServerThread> web_server =
        start_workers(config, shared, rates, std::move(fft_receiver), std::move(loudness_receiver));
    if (display.choice.waits_for_display) {
        watch_for_display(display, [failed = display.failed] {
            // A program that is ending is not started again: nothing to say then.
            if (const std::optional<Error> error = restart_passing_over(failed)) {
                log_push("[main] Neustart auf den Bildschirm fehlgeschlagen: " + error->text);
            }
        });
    }

    previous_message_handler = qInstallMessageHandler(message_handler);
    // The board has no GPU driver worth using; the software scene graph draws
    // straight into the DRM dumb buffer.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    collect_qt_start_messages(true);
    auto application = std::make_unique<QGuiApplication>(qt_argc, qt_argv);
    const std::vector<std::string> qt_messages = collect_qt_start_messages(false);
    // A stop asked for while Qt opened the display ends the program before it
    // shows a window or starts again in place.
    if (stop_requested()) {
        application.reset();
        end_cleanly(*shared);
    }
    if (QGuiApplication::screens().isEmpty() && !display.choice.identity.empty()) {
        return fall_back_offscreen(display, std::move(application), qt_messages, *shared);
    }
    // The application object has just set the C library to the user's locale,
    // where a German one writes and reads "1,5". Every number text of the
    // program is locale-free, but the library's own number handling must stay
    // with the full stop as well.
    std::setlocale(LC_NUMERIC, "C");
    // Likewise for letters: under a Turkish locale tolower('I') is not 'i', so
    // any library matching protocol words or names with the C library's case
    // functions would match differently. UTF-8 stays the character set.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C");

    auto window = std::make_unique<AppWindow>();
    if (Status created = window->create_window(); !created) return fail(created.error().text);

    const std::string address = local_ipv4_address();
    window->set_config_hint(qt_text(settings_hint(address, config.web_port, demo)));
    window->set_meters_width(config.show_meters ? 300.0f : 0.0f);
    window->set_live_fft_height(84.0f);
    window->set_live_fft_visible(config.show_fft);
    window->set_meters_visible(config.show_meters);

    RefreshState refresh = make_refresh_state(*window, shared, config);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&refresh] { ui_refresh_tick(refresh); });
    timer.start(refresh_period_ms(config.frame_rate));

    window->tile_palette()->set_rows(color_rows(tile_palette_colors()));
    register_settings_callbacks(*window, shared);
    window->set_alsa_available(true);
    register_device_handlers(*window, shared);
    window->set_version_text(QString::fromLatin1(kVersionText));
    window->set_update_enabled(false);

    show_window(*window->window());
    std::unique_ptr<QSocketNotifier> stop_watch = quit_on_stop_signal();
    QGuiApplication::exec();
    window->window()->hide();
    timer.stop();
    // Qt gives the terminal back, in text mode and with its keyboard, as the
    // window and the application go.
    stop_watch.reset();
    window.reset();
    application.reset();
    end_cleanly(*shared);
}
