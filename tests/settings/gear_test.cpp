/*
 * Drives the settings dialog inside the real main screen instead of through DialogFixture: it
 * creates the AppWindow window, registers the settings callbacks over a shared state whose file
 * lies in a temporary directory, and uses real mouse clicks at item centres. The test checks that
 * the gear opens the dialog, that the dialog covers the gear, that saving reaches the shared
 * config and that closing closes it.
 */
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "dialog_fixture.h"
#include "main/app_window.h"
#include "main/settings_callbacks.h"

// Imports the statically linked QML plugin so that the window's QML module can be loaded.
Q_IMPORT_QML_PLUGIN(Kestrolux_AppWindowPlugin)

namespace {

// Three rounds of event processing, each followed by a window grab that renders a frame, so that
// pending layout and bindings have taken effect before the next check.
void settle(QQuickWindow* window) {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        window->grabWindow();
    }
}

// Clicks the item's centre in scene coordinates and settles afterwards.
void click_at(QQuickWindow* window, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    settle(window);
}

// The dialog in the real main screen: the gear opens it, it covers the gear,
// "Schließen" closes it, and "Speichern" reaches the save handler.
TEST(SettingsDialogInMainScreen, GearOpensSchliessenClosesSpeichernSaves) {
    TempDir dir;
    auto shared = std::make_shared<SharedState>(dir.file("kestrolux.json"),
                                                DialogFixture::default_test_config(),
                                                std::vector<std::string>{});
    AppWindow app;
    ASSERT_TRUE(app.create_window().ok());
    register_settings_callbacks(app, shared);
    QQuickWindow* window = app.window();
    window->resize(1024, 600);
    window->show();
    settle(window);

    QQuickItem* gear = find_item(window->contentItem(), "gear_touch");
    ASSERT_NE(gear, nullptr);
    // The gear's centre is kept for later, to click the same spot once the dialog covers it.
    const QPointF gear_centre = gear->mapToScene(QPointF(gear->width() / 2, gear->height() / 2));
    click_at(window, gear);
    ASSERT_TRUE(app.settings_open());
    QQuickItem* dialog = find_item(window->contentItem(), "settings_dialog");
    ASSERT_NE(dialog, nullptr);
    // The first match by name can be a Loader named settings_dialog; the search goes down through
    // each such Loader's first child until it reaches the loaded item.
    while (dialog && dialog->objectName() == "settings_dialog" &&
           qstrcmp(dialog->metaObject()->className(), "QQuickLoader") == 0) {
        dialog = find_item(dialog->childItems().value(0), "settings_dialog");
    }
    ASSERT_NE(find_item(dialog, "close_button"), nullptr);

    // The gear lies under the dialog: a touch there does not toggle.
    QTest::mouseClick(window, Qt::LeftButton, {}, gear_centre.toPoint());
    settle(window);
    EXPECT_TRUE(app.settings_open());

    // A changed value shows that the save handler really took the window's values into the shared
    // config.
    app.set_db_floor_value(-80.0f);
    click_at(window, find_item(dialog, "save_button"));
    EXPECT_EQ(app.settings_status(), "Gespeichert.");
    EXPECT_FLOAT_EQ(shared->config.lock()->db_floor, -80.0f);

    click_at(window, find_item(dialog, "close_button"));
    EXPECT_FALSE(app.settings_open());
}

}  // namespace
