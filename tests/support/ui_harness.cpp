/*
 * Drives QML in-process for UI tests on the offscreen platform. A GoogleTest environment
 * registered at static initialisation creates one QGuiApplication for the whole test program; it
 * also installs a message handler that turns any Qt warning into a test failure unless it is
 * platform noise or matches an active ScopedAllowedWarning. UiTestWindow loads a QML document into
 * a fixed-size window and parents its root item under the window. It then finds items by object
 * name and sends mouse events at item-local points mapped to window coordinates. After each step
 * it calls settle() so the scene is up to date before the test looks at it.
 */
#include "ui_harness.h"

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <mutex>

// This macro links in the statically built plugin behind the "Kestrolux.Widgets" import used by
// qml_with_imports.
Q_IMPORT_QML_PLUGIN(Kestrolux_WidgetsPlugin)

namespace {

// `matched` counts the warnings this entry swallowed. `active` becomes false when its scope ends,
// and the entry stays in place until every later entry is gone.
struct AllowedPattern {
    QRegularExpression pattern;
    int matched = 0;
    bool active = true;
};

// A function-local static is built on first use, so the handler and the scoped objects can reach
// it whatever the order of global initialisation.
std::vector<AllowedPattern>& allowed_patterns() {
    static std::vector<AllowedPattern> patterns;
    return patterns;
}

// Platform noise of the offscreen plugin that says nothing about the QML.
bool is_platform_noise(const QString& message) {
    return message.contains("propagateSizeHints") || message.contains("XDG_RUNTIME_DIR") ||
           message.contains("This plugin does not support");
}

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Every message is echoed to stderr before filtering, so even debug output and allowed
    // warnings appear in the test log.
    std::fprintf(stderr, "[qt] %s\n", qPrintable(message));
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (is_platform_noise(message)) return;
    // Only the first active pattern that matches counts the message.
    for (auto& allowed : allowed_patterns()) {
        if (allowed.active && allowed.pattern.match(message).hasMatch()) {
            ++allowed.matched;
            return;
        }
    }
    // The category is shown in brackets only when the message has one.
    ADD_FAILURE() << "Qt warning" << (context.category ? " [" : "")
                  << (context.category ? context.category : "") << (context.category ? "]" : "")
                  << ": " << message.toStdString();
}

class UiTestEnvironment : public testing::Environment {
  public:
    void SetUp() override { ensure_app(); }
    void TearDown() override { app_.reset(); }

    // Runs only once per app. The environment variables must be set before QGuiApplication is
    // constructed, because the platform and scene graph backend are chosen then.
    void ensure_app() {
        if (app_) return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("QT_ACCESSIBILITY", "1");
        qInstallMessageHandler(on_qt_message);
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
        const char* font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        // A missing font records a failure, but setup goes on.
        if (!QFile::exists(font_file) || QFontDatabase::addApplicationFont(font_file) < 0) {
            ADD_FAILURE() << "DejaVu Sans (fonts-dejavu-core) is needed for the UI tests";
        }
        QFont font("DejaVu Sans");
        font.setPixelSize(14);
        QGuiApplication::setFont(font);
        // Accessibility interfaces are only built while the bridge is active.
        QAccessible::setActive(true);
    }

  private:
    // QGuiApplication keeps references to argc and argv, so they live in members for as long as
    // app_ does.
    int argc_ = 1;
    char arg0_[16] = "kx_ui_test";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

UiTestEnvironment* environment() {
    // Owned by GoogleTest once registered.
    static UiTestEnvironment* env = [] {
        auto* e = new UiTestEnvironment;
        testing::AddGlobalTestEnvironment(e);
        return e;
    }();
    return env;
}

// Registered before main runs, so the environment's SetUp and TearDown frame
// every test of the program.
const bool kEnvironmentRegistered = (environment(), true);

// Searches depth first, parent before children. With visible_only, an invisible item hides its
// whole subtree. With first_only, the search stops at the first match without looking inside it.
void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out, bool first_only,
             bool visible_only) {
    if (visible_only && !item->isVisible()) return;
    if (item->objectName() == name) {
        out.push_back(item);
        if (first_only) return;
    }
    for (QQuickItem* child : item->childItems()) {
        collect(child, name, out, first_only, visible_only);
        if (first_only && !out.empty()) return;
    }
}

void collect_texts(QQuickItem* item, std::vector<QQuickItem*>& out) {
    if (!item->isVisible()) return;
    // The match is by class name, so any item derived from QQuickText is collected.
    if (item->inherits("QQuickText")) out.push_back(item);
    for (QQuickItem* child : item->childItems()) collect_texts(child, out);
}

void collect_accessible(QQuickItem* item, std::vector<AccessibleItem>& out) {
    if (!item->isVisible()) return;
    AccessibleItem entry = accessible_of(item);
    // Items with no accessible interface come back with a null item and are skipped, but their
    // children are still visited.
    if (entry.item) out.push_back(entry);
    for (QQuickItem* child : item->childItems()) collect_accessible(child, out);
}

}  // namespace

QByteArray qml_with_imports(const QByteArray& body) {
    return "import QtQuick\nimport Kestrolux.Widgets\n" + body;
}

UiTestWindow::UiTestWindow(const QByteArray& qml_document, QSize size) {
    (void)kEnvironmentRegistered;
    // Creates the application if the environment's SetUp has not run yet.
    environment()->ensure_app();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath("qrc:/qt/qml");
    window_ = std::make_unique<QQuickWindow>();
    window_->setColor(Qt::black);
    window_->resize(size);
    // Equal minimum and maximum sizes keep the window at exactly `size`.
    window_->setMinimumSize(size);
    window_->setMaximumSize(size);

    QQmlComponent component(engine_.get());
    component.setData(qml_document, QUrl("qrc:/kx_ui_test/TestWindow.qml"));
    // On any load failure root_ stays null, so read and write then do nothing, and find looks only
    // at the empty content item.
    if (component.isError()) {
        ADD_FAILURE() << "QML does not load: " << component.errorString().toStdString();
        return;
    }
    QObject* object = component.create();
    if (!object) {
        ADD_FAILURE() << "QML does not create: " << component.errorString().toStdString();
        return;
    }
    root_ = qobject_cast<QQuickItem*>(object);
    if (!root_) {
        // An object that is not an item has no owner yet, so it is deleted here.
        delete object;
        ADD_FAILURE() << "the root of a test document must be an Item";
        return;
    }
    // setParentItem only sets the visual parent; root_owner_ is what deletes the root.
    root_owner_.reset(root_);
    root_->setParentItem(window_->contentItem());
    // A root without its own size fills the window.
    if (root_->width() <= 0) root_->setWidth(size.width());
    if (root_->height() <= 0) root_->setHeight(size.height());
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get(), static_cast<int>(kWaitBound.count()))) {
        ADD_FAILURE() << wait_ran_out("the test window to be exposed", kWaitBound).message();
    }
    settle();
}

UiTestWindow::~UiTestWindow() {
    // The root goes before its window and engine. Flushing deferred deletes afterwards removes
    // objects queued with deleteLater before the next test starts.
    root_owner_.reset();
    window_.reset();
    engine_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QQuickItem* UiTestWindow::find(const QString& object_name) const {
    return find(window_->contentItem(), object_name);
}

QQuickItem* UiTestWindow::find(QQuickItem* under, const QString& object_name) const {
    std::vector<QQuickItem*> out;
    // Invisible items are searched too; find_all below looks only at visible ones.
    if (under) collect(under, object_name, out, true, false);
    if (out.empty()) {
        ADD_FAILURE() << "no item named " << object_name.toStdString();
        return nullptr;
    }
    return out.front();
}

std::vector<QQuickItem*> UiTestWindow::find_all(QQuickItem* under,
                                                const QString& object_name) const {
    std::vector<QQuickItem*> out;
    if (under) collect(under, object_name, out, false, true);
    return out;
}

QRectF UiTestWindow::rect_in_window(const QQuickItem* item) const {
    if (!item) return {};
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QPointF UiTestWindow::window_point(const QQuickItem* item, QPointF local) const {
    return item->mapToScene(local);
}

void UiTestWindow::click(QQuickItem* item) {
    // The comma expression records the failure and returns from the void function in one
    // statement.
    if (!item) return ADD_FAILURE() << "click on no item", void();
    click(item, QPointF(item->width() / 2, item->height() / 2));
}

void UiTestWindow::click(QQuickItem* item, QPointF local) {
    if (!item) return ADD_FAILURE() << "click on no item", void();
    // toPoint rounds to whole pixels; the centre of a 101 by 40 item at the origin is 50.5, 20,
    // which becomes 51, 20.
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, window_point(item, local).toPoint());
    settle();
}

void UiTestWindow::press(QQuickItem* item) {
    if (!item) return ADD_FAILURE() << "press on no item", void();
    QTest::mousePress(window_.get(), Qt::LeftButton, {},
                      window_point(item, QPointF(item->width() / 2, item->height() / 2)).toPoint());
    settle();
}

void UiTestWindow::release(QQuickItem* item) {
    if (!item) return ADD_FAILURE() << "release on no item", void();
    QTest::mouseRelease(
        window_.get(), Qt::LeftButton, {},
        window_point(item, QPointF(item->width() / 2, item->height() / 2)).toPoint());
    settle();
}

void UiTestWindow::move_to(QQuickItem* item, QPointF local) {
    if (!item) return ADD_FAILURE() << "move to no item", void();
    QTest::mouseMove(window_.get(), window_point(item, local).toPoint());
    settle();
}

void UiTestWindow::release_at(QQuickItem* item, QPointF local) {
    if (!item) return ADD_FAILURE() << "release on no item", void();
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, window_point(item, local).toPoint());
    settle();
}

void UiTestWindow::settle() {
    // Three rounds, so work that is posted while one round is handled still runs; anything that
    // keeps posting more after that is left waiting.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QImage UiTestWindow::grab() {
    // Settles first so pending changes are in the grabbed image.
    settle();
    return window_->grabWindow();
}

QVariant UiTestWindow::read(const char* property) const {
    if (!root_) return {};
    QVariant value = root_->property(property);
    // An undeclared property reads as an invalid QVariant, which is reported and returned as is.
    if (!value.isValid()) ADD_FAILURE() << "root has no property " << property;
    return value;
}

void UiTestWindow::write(const char* property, const QVariant& value) {
    if (!root_) return;
    // setProperty returns false when the name is not a declared property, in which case Qt adds a
    // dynamic property instead.
    if (!root_->setProperty(property, value)) ADD_FAILURE() << "cannot write " << property;
    settle();
}

AccessibleItem accessible_of(QQuickItem* item) {
    AccessibleItem entry;
    // A null item or one Qt gives no interface for yields an entry whose item stays null.
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (!iface) return entry;
    entry.item = item;
    entry.role = iface->role();
    entry.name = iface->text(QAccessible::Name);
    return entry;
}

std::vector<AccessibleItem> accessible_items(QQuickItem* under) {
    std::vector<AccessibleItem> out;
    if (under) collect_accessible(under, out);
    return out;
}

std::vector<QQuickItem*> text_items(QQuickItem* under) {
    std::vector<QQuickItem*> out;
    if (under) collect_texts(under, out);
    return out;
}

QString object_name_path(const QQuickItem* item) {
    QStringList names;
    for (; item != nullptr; item = item->parentItem()) {
        // Unnamed ancestors are left out; root "page", an unnamed row, then "ok" gives "page/ok".
        if (!item->objectName().isEmpty()) names.prepend(item->objectName());
    }
    return names.join('/');
}

ScopedAllowedWarning::ScopedAllowedWarning(const QString& pattern)
    : slot_(allowed_patterns().size()) {
    allowed_patterns().push_back({QRegularExpression(pattern), 0, true});
}

ScopedAllowedWarning::~ScopedAllowedWarning() {
    allowed_patterns()[slot_].active = false;
    // Scopes that end out of order only mark their entry; it is removed once every entry after it
    // is inactive too.
    while (!allowed_patterns().empty() && !allowed_patterns().back().active) {
        allowed_patterns().pop_back();
    }
}

int ScopedAllowedWarning::matched() const { return allowed_patterns()[slot_].matched; }

// QColor::name gives "#rrggbb", so alpha is not part of the text.
QString pixel_text(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)).name(); }

testing::AssertionResult ui_wait_until(const std::function<bool()>& condition,
                                       std::string_view what, std::chrono::milliseconds bound) {
    // qWaitFor keeps processing events while it polls the condition, so the UI can change during
    // the wait.
    if (QTest::qWaitFor(condition, static_cast<int>(bound.count()))) {
        return testing::AssertionSuccess();
    }
    return wait_ran_out(what, bound);
}
