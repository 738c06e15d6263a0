#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

// The number arithmetic of NumberSetting for QML, done in 32-bit floats and
// independent of any locale (JavaScript would compute in doubles and format
// by its own rules).
class NumberText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    using QObject::QObject;

    // The shown number: see number_setting_text.
    Q_INVOKABLE QString shown(double value, int decimals) const;
    // One click: value + delta kept in minimum..maximum.
    Q_INVOKABLE double stepped(double value, double delta, double minimum, double maximum) const;
};
