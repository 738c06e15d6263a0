#pragma once

#include <QAccessible>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "wait_until.h"

// Harness for Qt Quick tests. The first use sets up one QGuiApplication for
// the whole run: offscreen platform, software scene graph, DejaVu Sans as the
// application font. Every Qt warning or worse (QML errors, binding loops,
// type errors) fails the running test, unless a ScopedAllowedWarning matches.
// Kestrolux.Widgets is imported into the program already; other static QML
// modules need their own Q_IMPORT_QML_PLUGIN in the test program.

inline constexpr int kUiTestWindowWidth = 1024;
inline constexpr int kUiTestWindowHeight = 600;

// "import QtQuick\nimport Kestrolux.Widgets\n" followed by the body.
QByteArray qml_with_imports(const QByteArray& body);

// A shown window of fixed size whose content item holds the root item of a
// QML document. Loading errors fail the test; root() is then null.
class UiTestWindow {
  public:
    explicit UiTestWindow(const QByteArray& qml_document,
                          QSize size = QSize(kUiTestWindowWidth, kUiTestWindowHeight));
    ~UiTestWindow();
    UiTestWindow(const UiTestWindow&) = delete;
    UiTestWindow& operator=(const UiTestWindow&) = delete;

    QQuickWindow* window() const { return window_.get(); }
    QQuickItem* root() const { return root_; }
    QQmlEngine& engine() { return *engine_; }

    // The first item with that objectName under `under` (depth first, the
    // item itself included; the whole window without `under`). A missing item
    // fails the test and gives null.
    QQuickItem* find(const QString& object_name) const;
    QQuickItem* find(QQuickItem* under, const QString& object_name) const;
    // Every visible item with that objectName under `under`, depth first.
    std::vector<QQuickItem*> find_all(QQuickItem* under, const QString& object_name) const;

    // Geometry in window coordinates.
    QRectF rect_in_window(const QQuickItem* item) const;

    // Left button at the item's centre (or at a point in item coordinates).
    void click(QQuickItem* item);
    void click(QQuickItem* item, QPointF local);
    void press(QQuickItem* item);
    void release(QQuickItem* item);
    // Moves the pointer (with the buttons still held) to a point in item
    // coordinates; `release_at` lets go there.
    void move_to(QQuickItem* item, QPointF local);
    void release_at(QQuickItem* item, QPointF local);

    // Lets pending events, polishing and deferred deletions run.
    void settle();

    // The rendered window.
    QImage grab();

    // Root property access (fails the test when the property does not exist).
    QVariant read(const char* property) const;
    void write(const char* property, const QVariant& value);

  private:
    QPointF window_point(const QQuickItem* item, QPointF local) const;

    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QQuickItem> root_owner_;
    QQuickItem* root_ = nullptr;
};

// One accessible item: its role and its name (the Name text).
struct AccessibleItem {
    QQuickItem* item = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

// Every item under `under` (itself included) that answers accessibility
// queries, depth first in child order. Hidden items are left out.
std::vector<AccessibleItem> accessible_items(QQuickItem* under);

// The accessibility answer of one item, or a NoRole entry when it has none.
AccessibleItem accessible_of(QQuickItem* item);

// Every visible text item (QML Text) under `under`, itself included, depth first.
std::vector<QQuickItem*> text_items(QQuickItem* under);

// The objectNames from the top of the item tree down to the item, empty ones
// left out, joined by '/': "settings_dialog/tab_row/title".
QString object_name_path(const QQuickItem* item);

// While alive, Qt messages matching the pattern do not fail the test.
class ScopedAllowedWarning {
  public:
    explicit ScopedAllowedWarning(const QString& pattern);
    ~ScopedAllowedWarning();
    ScopedAllowedWarning(const ScopedAllowedWarning&) = delete;
    ScopedAllowedWarning& operator=(const ScopedAllowedWarning&) = delete;

    int matched() const;

  private:
    size_t slot_;
};

// Colour of one pixel of an image, as #rrggbb.
QString pixel_text(const QImage& image, int x, int y);

// wait_until on the UI thread: Qt's events, timers and animations go on while
// it waits.
[[nodiscard]] testing::AssertionResult ui_wait_until(const std::function<bool()>& condition,
                                                     std::string_view what,
                                                     std::chrono::milliseconds bound = kWaitBound);
