#pragma once

#include <QQuickItem>
#include <QSize>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "main/app_window.h"
#include "state/shared_state.h"
#include "temp_dir.h"
#include "ui_harness.h"

// The settings dialog as the main screen hosts it: a Loader that exists while
// `settings_open`, over a real window object. As at start-up, the window gets
// the tile palette, its settings values are filled from `config` and the
// settings callbacks are registered over a shared state whose file lies in a
// temporary directory.
class DialogFixture {
  public:
    explicit DialogFixture(Config config = default_test_config(),
                           std::vector<std::string> devices = {"Mic A", "Mic B"},
                           std::string config_path = {},
                           QSize window_size = QSize(kUiTestWindowWidth, kUiTestWindowHeight));

    static Config default_test_config();

    AppWindow& app() { return app_; }
    SharedState& shared() { return *shared_; }
    const SharedStatePtr& shared_ptr() const { return shared_; }
    UiTestWindow& ui() { return *ui_; }
    const std::string& config_path() const { return shared_->config_path; }

    // Opens the dialog (as the gear does) and gives its root item.
    QQuickItem* open();
    void close();
    // The dialog's root item, or null while it does not exist.
    QQuickItem* dialog() const;
    // The first item with that objectName inside the dialog, or null.
    QQuickItem* find(const QString& name) const;
    void click(const QString& name);
    void click(QQuickItem* item) { ui_->click(item); }

    Config stored() { return *shared_->config.lock(); }

  private:
    TempDir dir_;
    SharedStatePtr shared_;
    AppWindow app_;
    std::unique_ptr<UiTestWindow> ui_;
};

// The items of a settings tab's rows, in order.
struct TabRow {
    QQuickItem* row = nullptr;
    QQuickItem* label = nullptr;
    QQuickItem* control = nullptr;
};
std::vector<TabRow> tab_rows(QQuickItem* tab);

// The QML type name of an item ("NumberSetting", "OptionSelector", ...).
QString qml_type_name(const QObject* object);

// The first item with that objectName under `item` (itself included), or null.
QQuickItem* find_item(QQuickItem* item, const QString& name);

// Text of a text item.
QString text_of(const QQuickItem* item);
