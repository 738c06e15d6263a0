/*
 * Tests the main window's screen: AppWindow's defaults and change-only notifications, the layout
 * geometry for several window sizes with the spectrum strip and level panel on or off, the size
 * limits the window publishes, parts that are recreated, the handoff of pictures from the shared
 * pixel rings, and the placement of the banner and lamps. Screen builds a SharedState, an
 * AppWindow and a RefreshState, then drives layout with settle (event processing plus a forced
 * render) and tick (settle, then ui_refresh_tick, twice). Tests change the shared state (the
 * config under its lock, atomics, a config_generation bump) and then tick, so that ui_refresh_tick
 * picks the change up. The demo tests spawn detached sweep and analysis threads that write into
 * the pixel ring, and tick_until keeps ticking until a condition holds or kWaitBound runs out.
 */
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "analysis/analysis_thread.h"
#include "analysis/framing.h"
#include "capture/demo_sweep.h"
#include "core/thread_spawn.h"
#include "main/app_window.h"
#include "main/refresh_tick.h"
#include "ui_harness.h"
#include "wait_until.h"

// Imports the statically linked QML plugins so that the window's QML modules and the settings
// module resolve when the window is created.
Q_IMPORT_QML_PLUGIN(Kestrolux_AppWindowPlugin)
Q_IMPORT_QML_PLUGIN(Kestrolux_SettingsPlugin)

namespace {

// Depth-first, pre-order search by objectName that includes `under` itself; the first match wins
// and hidden items are found too; returns nullptr when nothing matches.
QQuickItem* find_item(QQuickItem* under, const QString& name) {
    if (under->objectName() == name) return under;
    for (QQuickItem* child : under->childItems()) {
        if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
}

// The window with its refresh tick over a shared state built from `config`.
struct Screen {
    // Order matters: the shared state must exist before the window, and the window's widths and
    // visibility are set before make_refresh_state reads the app; the closing tick lets every test
    // start from a laid-out screen. The config path names no file.
    explicit Screen(Config config, QSize size) {
        shared = std::make_shared<SharedState>("/nonexistent/kestrolux.json", config,
                                               std::vector<std::string>{});
        app = std::make_unique<AppWindow>();
        Status created = app->create_window();
        // error() is only read when the status is not ok, so a successful creation adds an empty
        // message.
        EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().text);
        app->set_meters_width(config.show_meters ? 300.0f : 0.0f);
        app->set_live_fft_height(84.0f);
        app->set_live_fft_visible(config.show_fft);
        app->set_meters_visible(config.show_meters);
        state = std::make_unique<RefreshState>(make_refresh_state(*app, shared, config));
        window()->resize(size);
        window()->show();
        tick();
    }

    QQuickWindow* window() const { return app->window(); }
    // Each round delivers queued events and then forces a render; repeating it lets layout changes
    // that trigger further bindings come to rest before anything is measured.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            window()->grabWindow();  // polishes and lays out
        }
    }
    // Two ticks: the first lays out, the second sees the laid-out spectrogram area.
    void tick() {
        for (int i = 0; i < 2; ++i) {
            settle();
            ui_refresh_tick(*state);
        }
        settle();
    }
    // A missing item fails the test without stopping it and yields nullptr, whereas present() only
    // reports whether the item exists and is visible.
    QQuickItem* item(const char* name) const {
        QQuickItem* found = find_item(window()->contentItem(), QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool present(const char* name) const {
        QQuickItem* found = find_item(window()->contentItem(), QString::fromLatin1(name));
        return found != nullptr && found->isVisible();
    }
    // Scene coordinates: the item's top-left mapped into the window plus its own size; a missing
    // item gives an empty rect, so the comparison fails instead of crashing.
    QRectF rect(const char* name) const {
        QQuickItem* found = item(name);
        if (found == nullptr) return {};
        return QRectF(found->mapToScene(QPointF(0, 0)), QSizeF(found->width(), found->height()));
    }
    // Rounded up to a whole pixel, because the layout formulas in the tests add it to whole-pixel
    // margins.
    double text_height(const char* name) const { return std::ceil(item(name)->implicitHeight()); }

    SharedStatePtr shared;
    std::unique_ptr<AppWindow> app;
    std::unique_ptr<RefreshState> state;
};

// The two flags are set after sanitize_config, so they stand exactly as requested; ha_url is
// cleared as well.
Config config_with(bool show_fft, bool show_meters) {
    Config config = config_default();
    sanitize_config(config);
    config.ha_url.clear();
    config.show_fft = show_fft;
    config.show_meters = show_meters;
    return config;
}

TEST(AppWindowApi, InitialValuesAndChangeOnlyNotifications) {
    AppWindow app;
    EXPECT_EQ(app.momentary_text(), QStringLiteral("\u2014"));
    EXPECT_EQ(app.long_term_text(), QStringLiteral("\u2014"));
    EXPECT_EQ(app.long_term_color(), QColor("#333844"));
    EXPECT_EQ(app.status_color(), QColor("#e74c3c"));
    EXPECT_TRUE(app.status_text().isEmpty());
    EXPECT_TRUE(app.live_fft_visible());
    EXPECT_TRUE(app.meters_visible());
    EXPECT_FLOAT_EQ(app.meters_width(), 300.0f);
    EXPECT_FLOAT_EQ(app.live_fft_height(), 90.0f);
    EXPECT_EQ(app.freq_labels()->count(), 0);

    // Setting the same text twice must emit only once: the second call is a no-op.
    QSignalSpy text_spy(&app, &AppWindow::momentary_textChanged);
    app.set_momentary_text("-18.0 LUFS");
    app.set_momentary_text("-18.0 LUFS");
    EXPECT_EQ(text_spy.count(), 1);

    QSignalSpy image_spy(&app, &AppWindow::spectrogram_imageChanged);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    app.set_spectrogram_image(image);
    app.set_spectrogram_image(image);
    EXPECT_EQ(image_spy.count(), 1);
    // The same QImage, changed in a single byte, counts as a new picture, which raises the count
    // to 2.
    image.bits()[0] = 1;  // written to: a new picture
    app.set_spectrogram_image(image);
    EXPECT_EQ(image_spy.count(), 2);

    // Rows replaced by equal rows change nothing.
    QSignalSpy rows_spy(app.freq_labels(), &QAbstractItemModel::dataChanged);
    app.freq_labels()->set_rows({{QStringLiteral("20"), 0.0f}, {QStringLiteral("1k"), 0.5f}});
    app.freq_labels()->set_rows({{QStringLiteral("20"), 0.0f}, {QStringLiteral("1k"), 0.5f}});
    EXPECT_EQ(rows_spy.count(), 0);
    app.freq_labels()->set_rows({{QStringLiteral("20"), 0.0f}, {QStringLiteral("2k"), 0.6f}});
    EXPECT_EQ(rows_spy.count(), 1);
    EXPECT_EQ(app.freq_labels()->get(1).value("label").toString(), "2k");
}

TEST(AppWindowApi, CallbacksWithoutHandlerDoNothing) {
    AppWindow app;
    app.update_search_clicked();
    app.update_install_clicked();
    app.tile_moved(0, 1);
    int moved = 0;
    // The handler receives (row, delta); (2, -1) gives 2 * 10 - 1 = 19, which proves both
    // arguments arrive in order, while the earlier calls without a handler did nothing.
    app.set_tile_moved_handler([&](int row, int delta) { moved = row * 10 + delta; });
    app.tile_moved(2, -1);
    EXPECT_EQ(moved, 19);
}

// meters_width is the panel width expected after layout: 300 at 1024 and 1920 wide, 256 at 800
// wide, and 0 when the panel is hidden. Screen sets 300, so at 800 wide something narrows it.
struct GeometryCase {
    QSize size;
    bool show_fft, show_meters;
    float meters_width;
};

TEST(MainScreen, GeometryFollowsWindowAndConditions) {
    const GeometryCase cases[] = {
        {{1024, 600}, false, true, 300},  {{1024, 600}, true, true, 300},
        {{1024, 600}, true, false, 0},    {{1024, 600}, false, false, 0},
        {{800, 480}, true, true, 256},    {{800, 480}, false, true, 256},
        {{800, 480}, true, false, 0},     {{1920, 1080}, true, true, 300},
        {{1920, 1080}, false, true, 300}, {{1920, 1080}, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width() << "x" << c.size.height() << " fft "
                                          << c.show_fft << " meters " << c.show_meters);
        // A fresh Screen for each case, so no state carries from one size to the next.
        Screen screen(config_with(c.show_fft, c.show_meters), c.size);
        const double W = c.size.width(), H = c.size.height();
        EXPECT_FLOAT_EQ(screen.app->meters_width(), c.meters_width);
        // Margins of 8 on both sides plus an 8 gap before the panel: 1024 - 24 - 300 = 700 wide;
        // without the panel it is 1024 - 16 = 1008.
        const double column_width = c.show_meters ? W - 24 - c.meters_width : W - 16;
        EXPECT_EQ(screen.rect("content_column"), QRectF(8, 8, column_width, H - 16));
        EXPECT_EQ(screen.present("level_panel"), c.show_meters);
        if (c.show_meters) {
            EXPECT_EQ(screen.rect("level_panel_frame"),
                      QRectF(W - 8 - c.meters_width, 8, c.meters_width, H - 16));
        }
        // The gear is 46 x 38 and ends 10 from the right edge (W - 56 + 46 = W - 10).
        EXPECT_EQ(screen.rect("gear_button"), QRectF(W - 56, 8, 46, 38));
        EXPECT_EQ(screen.present("live_fft_view"), c.show_fft);

        const double T = screen.text_height("spectrogram_caption");
        const float strip = screen.app->live_fft_height();
        // The frame starts below the 8 margin, the caption T and a 6 gap; its height is the inner
        // 584 at H = 600, minus T, the 18 axis and two 6 gaps (12), i.e. 554 - T.
        double frame_top = 8 + T + 6;
        double frame_height = (H - 16) - T - 18 - 12;
        if (c.show_fft) {
            const double K = screen.text_height("live_fft_caption_text");
            EXPECT_EQ(screen.rect("live_fft_caption_text"), QRectF(8, 8, column_width, K));
            EXPECT_EQ(screen.rect("live_fft_view"), QRectF(8, 8 + K + 6, column_width, strip));
            EXPECT_EQ(screen.rect("live_fft_axis"),
                      QRectF(8, 8 + K + 6 + strip + 6, column_width, 18));
            // The strip block adds its caption K, the strip, an 18 axis and three 6 gaps (the
            // other 18): caption, gap, strip, gap, axis, gap.
            frame_top += K + strip + 18 + 18;
            frame_height -= K + strip + 18 + 18;
        }
        EXPECT_EQ(screen.rect("spectrogram_frame"),
                  QRectF(8, frame_top, column_width, frame_height));
        EXPECT_EQ(screen.rect("spectrogram_axis"),
                  QRectF(8, frame_top + frame_height + 6, column_width, 18));
        // The app publishes the frame's size, and the tick hands it on to the shared view geometry
        // with the width rounded by lround.
        EXPECT_FLOAT_EQ(screen.app->spectrogram_width(), static_cast<float>(column_width));
        EXPECT_FLOAT_EQ(screen.app->spectrogram_height(), static_cast<float>(frame_height));
        // The tick told the analysis thread the new size.
        const ViewGeometry geometry = screen.shared->view_geometry.copy();
        EXPECT_EQ(geometry.spectrogram_width, static_cast<uint32_t>(std::lround(column_width)));
        EXPECT_EQ(geometry.live_fft_shown, c.show_fft);
    }
}

// The window's minimum is what its row needs: the wider caption and the
// panel across, the column's fixed rows or the panel's column down; there is
// no maximum.
TEST(MainScreen, WindowPublishesTheSizeLimitsOfItsRow) {
    // The case with both parts hidden is not checked here.
    const std::pair<bool, bool> cases[] = {{true, true}, {false, true}, {true, false}};
    for (const auto& [show_fft, show_meters] : cases) {
        SCOPED_TRACE(::testing::Message() << "fft " << show_fft << " meters " << show_meters);
        Screen screen(config_with(show_fft, show_meters), {1024, 600});
        auto text_width = [&](const char* name) {
            return std::ceil(screen.item(name)->implicitWidth());
        };
        // The column must fit its widest caption across, and down it must fit the caption, the 18
        // axis and two 6 gaps, while the frame itself may shrink to nothing.
        double column_width = text_width("spectrogram_caption");
        double column_height = screen.text_height("spectrogram_caption") + 18 + 2 * 6;
        if (show_fft) {
            column_width = std::max(column_width, text_width("live_fft_caption_text"));
            column_height += screen.text_height("live_fft_caption_text") +
                             screen.app->live_fft_height() + 18 + 3 * 6;
        }
        // Adding 16 covers the left and right margins; the panel adds its 8 gap and its width, and
        // the height becomes the taller of the column and the level column's minimum_height.
        double width = column_width + 16, height = column_height;
        if (show_meters) {
            width += 8 + screen.app->meters_width();
            height = std::max(height,
                              screen.item("level_column")->property("minimum_height").toDouble());
        }
        // The +16 is the top and bottom margin; both sides are rounded up to whole pixels.
        EXPECT_EQ(screen.window()->minimumSize(), QSize(static_cast<int>(std::ceil(width)),
                                                        static_cast<int>(std::ceil(height + 16))));
        // 16777215 is Qt's unlimited widget size, so no maximum is set.
        EXPECT_EQ(screen.window()->maximumSize(), QSize(16777215, 16777215));
    }
}

TEST(MainScreen, ConditionalPartsComeAndGoAsFreshInstances) {
    Screen screen(config_with(true, true), {1024, 600});
    QPointer<QQuickItem> first_panel = screen.item("level_panel_frame");
    ASSERT_FALSE(first_panel.isNull());
    auto set_meters = [&](bool on) {
        // The lock guard is a temporary released at the end of this statement, before tick() reads
        // the config.
        screen.shared->config.lock()->show_meters = on;
        screen.tick();
    };
    set_meters(false);
    EXPECT_FALSE(screen.present("level_panel"));
    // 1024 - 16: without the panel the column takes the whole inner width.
    EXPECT_EQ(screen.rect("content_column").width(), 1008);
    set_meters(true);
    EXPECT_TRUE(screen.present("level_panel"));
    // Runs pending deleteLater deletions; the QPointer becomes null only if the old panel was
    // deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first_panel.isNull());  // the old panel was destroyed, not hidden
    EXPECT_NE(screen.item("level_panel_frame"), nullptr);
}

TEST(MainScreen, SpectrogramImageIsReplacedOnlyForNewRows) {
    Screen screen(config_with(true, true), {1024, 600});
    QSignalSpy image_spy(screen.app.get(), &AppWindow::spectrogram_imageChanged);
    screen.tick();
    EXPECT_EQ(image_spy.count(), 0);

    // The block scope releases the ring lock before the refresh tick takes it.
    uint32_t row = 0;
    {
        auto ring = screen.shared->spectrogram_pixels.lock();
        // What the analysis thread does with a new row.
        row = ring->next_row;
        // 3 bytes per pixel, one row's worth of value 200; next_row then wraps modulo the ring
        // height, and rows_written rises so the tick sees a new row.
        std::fill_n(pixel_row(ring->pixels, row), ring->pixels.width * 3, 200);
        ring->next_row = (row + 1) % ring->pixels.height;
        ++ring->rows_written;
    }
    ui_refresh_tick(*screen.state);
    EXPECT_EQ(image_spy.count(), 1);
    // The image keeps the ring's row order and is drawn from the oldest row, so
    // the newest row is the last one drawn.
    EXPECT_EQ(screen.app->spectrogram_image().pixel(0, static_cast<int>(row)), qRgb(200, 200, 200));
    // The ring start is the row after the newest one, i.e. the oldest row, where drawing begins.
    EXPECT_EQ(screen.app->spectrogram_ring_start(), static_cast<int>(row) + 1);
    // With no new rows the tick must leave the image alone.
    ui_refresh_tick(*screen.state);
    EXPECT_EQ(image_spy.count(), 1);
}

// A colour of its own for every pixel, with a checkerboard in the blue
// channel: any resampling or shift shows in the screenshot.
QRgb pattern_pixel(uint32_t x, uint32_t y) {
    // Red is the low byte of x, green the low byte of y, and blue packs x's high bits into the
    // upper nibble and y's into the lower, with 0x80 toggled on odd x + y. For x = 300, y = 5: red
    // 44, green 5, high 16, odd sum, so blue 144. Every pixel differs while x and y stay below
    // 2048.
    const uint32_t high = (x >> 8) << 4 | (y >> 8);
    return qRgb(static_cast<int>(x & 0xff), static_cast<int>(y & 0xff),
                static_cast<int>(high ^ ((x + y) % 2 ? 0x80 : 0)));
}

// Writes RGB triples, 3 bytes per pixel, into each row given by pixel_row.
void paint_pattern(PixelBuffer& pixels) {
    for (uint32_t y = 0; y < pixels.height; ++y) {
        uint8_t* row = pixel_row(pixels, y);
        for (uint32_t x = 0; x < pixels.width; ++x) {
            const QRgb colour = pattern_pixel(x, y);
            row[3 * x] = static_cast<uint8_t>(qRed(colour));
            row[3 * x + 1] = static_cast<uint8_t>(qGreen(colour));
            row[3 * x + 2] = static_cast<uint8_t>(qBlue(colour));
        }
    }
}

// Compares the inside of a frame (clear of its border and rounded corners)
// with the picture that should fill the frame pixel for pixel, `first_row`
// being the picture row drawn at the top. Returns the mismatches.
int mismatches(const QImage& shot, QRectF frame, QSize picture, uint32_t first_row) {
    // Skips 6 pixels on each side to stay clear of the border and corners; screen row y shows
    // picture row (first_row + y) mod height, so with height 100 and first_row 33, y = 70 shows
    // row 3.
    const QPoint origin(qRound(frame.x()), qRound(frame.y()));
    int wrong = 0;
    for (int y = 6; y < picture.height() - 6; ++y) {
        const auto row = (first_row + static_cast<uint32_t>(y)) % picture.height();
        for (int x = 6; x < picture.width() - 6; ++x) {
            if (shot.pixel(origin.x() + x, origin.y() + y) !=
                pattern_pixel(static_cast<uint32_t>(x), row)) {
                ++wrong;
            }
        }
    }
    return wrong;
}

// The pictures are made at the frames' size in device pixels and drawn
// without scaling, at 800 x 480 too, where the strip is 67.2 high and the
// spectrogram frame starts between two pixels.
TEST(MainScreen, PicturesReachTheScreenOneToOne) {
    for (QSize size : {QSize(1024, 600), QSize(800, 480), QSize(1920, 1080)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        Screen screen(config_with(true, true), size);
        const ViewGeometry geometry = screen.shared->view_geometry.copy();
        // Sizes the shared pixel buffers to the geometry the tick just published; this has to
        // succeed before they are painted.
        ASSERT_TRUE(fit_pictures(*screen.shared, geometry));
        uint32_t oldest = 0;
        {
            auto ring = screen.shared->spectrogram_pixels.lock();
            paint_pattern(ring->pixels);
            // Starting the ring a third of the way down checks that the picture is drawn from the
            // oldest row rather than from row 0; adding a full height of rows marks every row as
            // new.
            oldest = ring->pixels.height / 3;
            ring->next_row = oldest;
            ring->rows_written += ring->pixels.height;
        }
        // The strip is compared from row 0, with no ring offset.
        paint_pattern(*screen.shared->live_fft_pixels.lock());
        screen.tick();

        const QRectF frame = screen.rect("spectrogram_frame");
        const QSize picture = screen.app->spectrogram_image().size();
        EXPECT_EQ(picture, QSize(qRound(frame.width()), qRound(frame.height())));
        const QRectF strip_frame = screen.rect("live_fft_view");
        const QSize strip = screen.app->live_fft_image().size();
        EXPECT_EQ(strip, QSize(qRound(strip_frame.width()), qRound(strip_frame.height())));

        // The grab is taken after the tick, so it holds the copied pictures.
        const QImage shot = screen.window()->grabWindow();
        EXPECT_EQ(mismatches(shot, frame, picture, oldest), 0);
        EXPECT_EQ(mismatches(shot, strip_frame, strip, 0), 0);
    }
}

TEST(MainScreen, BannerStripAndGear) {
    Screen screen(config_with(false, true), {1024, 600});
    EXPECT_FALSE(screen.present("status_banner"));

    // A lost capture alone raises the banner; the box sits at (10, 8) with 20 of padding across
    // and 10 down around its text.
    screen.shared->audio_ok.store(false);
    screen.tick();
    ASSERT_TRUE(screen.present("status_banner"));
    const QRectF box = screen.rect("status_box");
    QQuickItem* text = screen.item("status_text");
    EXPECT_EQ(box.topLeft(), QPointF(10, 8));
    EXPECT_EQ(box.width(), std::ceil(text->implicitWidth()) + 20);
    EXPECT_EQ(box.height(), std::ceil(text->implicitHeight()) + 10);

    // A text longer than the window wraps within window width - 76.
    screen.shared->throttle_bits.store(1 << 1);
    screen.app->set_status_text(QString("Gedrosselt ").repeated(20));
    screen.settle();
    EXPECT_EQ(screen.rect("status_box").width(), 1024 - 56);
    EXPECT_GT(screen.rect("status_box").height(), box.height());

    screen.shared->audio_ok.store(true);
    // With audio back, throttle_bits of -1 leaves no banner, just as 0 would.
    screen.shared->throttle_bits.store(-1);
    screen.tick();
    EXPECT_FALSE(screen.present("status_banner"));

    // Sixteen lamps: 480 wide, centred, 12 from the top.
    std::vector<InputLedCfg> leds;
    // 16 lamps at 30 each make 480; centred, (1024 - 480) / 2 = 272. The config_generation bump
    // and inputs_valid are both needed for the strip to appear.
    for (uint64_t i = 0; i < 16; ++i) leds.push_back({i, "#3882f6", "binary_sensor.x"});
    screen.shared->config.lock()->input_leds = leds;
    screen.shared->config_generation.fetch_add(1);
    screen.shared->inputs_valid.store(true);
    screen.tick();
    ASSERT_TRUE(screen.present("input_strip_area"));
    EXPECT_EQ(screen.rect("input_strip"), QRectF(272, 12, 480, 22));

    EXPECT_FALSE(screen.app->settings_open());
    QQuickItem* gear = screen.item("gear_touch");
    // (23, 19) is the middle of the 46 x 38 gear touch area.
    QPointF centre = gear->mapToScene(QPointF(23, 19));
    QTest::mouseClick(screen.window(), Qt::LeftButton, {}, centre.toPoint());
    EXPECT_TRUE(screen.app->settings_open());
    screen.settle();
    EXPECT_TRUE(screen.present("settings_dialog"));
}

// The banner's warnings stay readable with any number of lamps: the lamps keep
// clear of the banner and of the level panel's title, moving aside or below the
// banner; with nothing in their way they stand centred 12 from the top.
TEST(MainScreen, LampsCoverNeitherTheBannerNorThePanelTitle) {
    // Each banner case sets the two inputs that raise warnings: audio_ok false and a non-zero
    // throttle_bits.
    struct Banner {
        const char* name;
        bool audio_ok;
        int32_t throttle_bits;
    };
    const Banner banners[] = {{"no banner", true, 0},
                              {"no capture device", false, 0},
                              {"under-voltage", true, 1},
                              {"both warnings", false, 1}};
    const QSize sizes[] = {{800, 480}, {1024, 600}, {1920, 1080}};
    // Rects that only touch do not intersect, so lamps flush against the banner still count as
    // apart.
    auto apart = [](const QRectF& a, const QRectF& b) { return !a.intersects(b); };
    for (const bool show_meters : {true, false}) {
        for (const QSize size : sizes) {
            // One Screen per size and panel setting; the lamp counts and banners then change in
            // place through ticks, so each check also covers the move from the previous state.
            Screen screen(config_with(true, show_meters), size);
            screen.shared->inputs_valid.store(true);
            const double W = size.width();
            for (const int lamps : {1, 4, 9, 16}) {
                std::vector<InputLedCfg> leds;
                for (int i = 0; i < lamps; ++i)
                    leds.push_back({static_cast<uint64_t>(i), "#3882f6", "binary_sensor.x"});
                screen.shared->config.lock()->input_leds = leds;
                screen.shared->config_generation.fetch_add(1);
                for (const Banner& banner : banners) {
                    SCOPED_TRACE(::testing::Message()
                                 << size.width() << "x" << size.height() << " meters "
                                 << show_meters << ", " << lamps << " lamps, " << banner.name);
                    screen.shared->audio_ok.store(banner.audio_ok);
                    screen.shared->throttle_bits.store(banner.throttle_bits);
                    screen.tick();
                    ASSERT_TRUE(screen.present("input_strip_area"));
                    const QRectF strip = screen.rect("input_strip");
                    // Every lamp is 30 wide and 22 high, whatever its position.
                    EXPECT_EQ(strip.size(), QSizeF(lamps * 30, 22));
                    EXPECT_GE(strip.left(), 0);
                    EXPECT_LE(strip.right(), W);
                    EXPECT_TRUE(apart(strip, screen.rect("gear_button")));

                    QRectF title;
                    if (show_meters) {
                        QQuickItem* heading = screen.item("level_heading");
                        // The title's rect is the text itself, centred on the heading line, not
                        // the full line width, so lamps may stand beside a short title.
                        const double text_width = heading->property("contentWidth").toDouble();
                        const QRectF line = screen.rect("level_heading");
                        title = QRectF(line.center().x() - text_width / 2, line.top(), text_width,
                                       line.height());
                        EXPECT_TRUE(apart(strip, title));
                    }
                    if (banner.throttle_bits == 0 && banner.audio_ok) {
                        EXPECT_FALSE(screen.present("status_banner"));
                        const QRectF centred((W - lamps * 30) / 2, 12, lamps * 30, 22);
                        // The centred place is expected only where it would not hit the panel
                        // title.
                        if (!show_meters || apart(centred, title)) {
                            EXPECT_EQ(strip, centred);
                        }
                        continue;
                    }
                    ASSERT_TRUE(screen.present("status_banner"));
                    const QRectF box = screen.rect("status_box");
                    EXPECT_TRUE(apart(strip, box));
                    // The whole text is in the box, and the box on the screen.
                    QQuickItem* text = screen.item("status_text");
                    // The banner must grow to fit its text rather than elide it.
                    EXPECT_FALSE(text->property("truncated").toBool());
                    EXPECT_LE(screen.rect("status_text").bottom(), box.bottom());
                    EXPECT_LE(box.right(), W);
                    EXPECT_EQ(box.topLeft(), QPointF(10, 8));
                }
            }
        }
    }
}

// Starts the real demo sweep and analysis thread on `shared`. They run while the
// returned receiver lives: the sweep stops once a receiver of its blocks is gone.
Receiver<SampleBlock> start_demo_analysis(const SharedStatePtr& shared, const Config& config) {
    // Two channels: the sweep feeds both, the analysis thread reads the FFT one and the caller
    // keeps the loudness receiver.
    auto [fft_sender, fft_receiver] = make_channel<SampleBlock>();
    auto [loudness_sender, loudness_receiver] = make_channel<SampleBlock>();
    // The move-only receiver sits in a shared cell so that the lambda stays copyable, while the
    // analysis thread still takes the receiver by move.
    auto cell = std::make_shared<Receiver<SampleBlock>>(std::move(fft_receiver));
    spawn_detached(
        [cell, config, shared] { analysis_thread(std::move(*cell), config, shared, 48000); });
    spawn_detached(
        [fft = fft_sender, loudness = loudness_sender] { demo_sweep_thread(fft, loudness); });
    // Dropping this receiver stops the sweep, so callers must hold it for as long as the test
    // needs rows.
    return std::move(loudness_receiver);
}

// rows_written is read under the ring lock, since the analysis thread writes it.
uint64_t rows_written(const Screen& screen) {
    return screen.shared->spectrogram_pixels.lock()->rows_written;
}

// Ticks the screen, as the refresh timer does, until `condition` holds.
testing::AssertionResult tick_until(Screen& screen, const std::function<bool()>& condition,
                                    std::string_view what) {
    // Each pass ticks the screen, so the condition can depend on what the tick copies; once the
    // deadline has passed the result carries wait_ran_out's message.
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return wait_ran_out(what, kWaitBound);
        screen.tick();
    }
    return testing::AssertionSuccess();
}

// The real sweep and analysis threads paint; the tick copies. The two looks
// come after a count of rows, a second and a half of the sweep and half a
// second more, however long the machine takes to paint them.
TEST(MainScreen, DemoSpectrogramMovesAndIsColourful) {
    Config config = config_with(true, true);
    Screen screen(config, {1024, 600});
    // Held only to keep the sweep running for the whole test.
    const Receiver<SampleBlock> sweep_runs = start_demo_analysis(screen.shared, config);
    // Rows per second are the sample rate over the hop; a hop of 480 samples, for example, gives
    // 100 rows a second, so the waits below are for 150 rows and then 50 more.
    const uint64_t rows_a_second = 48000 / frame_hop(config.fft_size, config.fft_overlap);

    ASSERT_TRUE(tick_until(
        screen, [&] { return rows_written(screen) >= rows_a_second * 3 / 2; },
        "a second and a half of the sweep painted"));
    // One more tick copies the rows counted into the picture before the grab.
    screen.tick();
    const uint64_t first_rows = rows_written(screen);
    const QImage first = screen.window()->grabWindow();
    ASSERT_TRUE(tick_until(
        screen, [&] { return rows_written(screen) >= first_rows + rows_a_second / 2; },
        "half a second more of the sweep painted"));
    screen.tick();
    const QImage second = screen.window()->grabWindow();
    // Set KX_MAIN_SCREENSHOT to a path to keep the second screenshot.
    if (const char* path = std::getenv("KX_MAIN_SCREENSHOT"))
        second.save(QString::fromLocal8Bit(path));

    // Inset by 4 to avoid the frame border, and sampled every 2 pixels both ways.
    const QRect area = screen.rect("spectrogram_image").toAlignedRect().adjusted(4, 4, -4, -4);
    QSet<QRgb> colours;
    int changed = 0;
    for (int y = area.top(); y < area.bottom(); y += 2) {
        for (int x = area.left(); x < area.right(); x += 2) {
            colours.insert(second.pixel(x, y));
            if (first.pixel(x, y) != second.pixel(x, y)) ++changed;
        }
    }
    EXPECT_GT(colours.size(), 50);
    EXPECT_GT(changed, 100);
    // The level panel's background and the gear where the layout puts them.
    EXPECT_EQ(pixel_text(second, 1024 - 8 - 150, 600 - 10), "#15151c");
    EXPECT_EQ(pixel_text(second, 1024 - 56 + 3, 8 + 19), "#2f333c");
}

// A stored range that collapses to one value (1e16 + 1 is 1e16 in a float)
// once cost the tick an endless label loop; the screen must go on drawing.
TEST(MainScreen, AnAbsurdFrequencyRangeKeepsTheScreenDrawing) {
    Config config = config_with(true, true);
    Screen screen(config, {1024, 600});
    const Receiver<SampleBlock> sweep_runs = start_demo_analysis(screen.shared, config);
    SharedStatePtr shared = screen.shared;

    {
        // The lock is released at the end of this block, before the generation bump makes the tick
        // reload the config.
        auto stored = shared->config.lock();
        stored->min_freq = 1e16f;
        stored->freq_scale = "linear";
        sanitize_config(*stored);
    }
    shared->config_generation.fetch_add(1);
    QSignalSpy image_spy(screen.app.get(), &AppWindow::spectrogram_imageChanged);
    // New rows keep arriving in the picture.
    EXPECT_TRUE(tick_until(
        screen, [&] { return image_spy.count() > 5; }, "six pictures with new rows"));
    // The tick must end with at most one frequency label for the collapsed range while the
    // pictures keep changing.
    EXPECT_LE(screen.app->freq_labels()->count(), 1);
}

}  // namespace
