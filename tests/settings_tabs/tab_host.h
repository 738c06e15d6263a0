#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "ui_harness.h"

// A stand-in for the window: an item carrying the window's settings
// properties, models and callbacks under their window names, with the tab
// under test placed as the dialog places it (x 16, window width − 32).
// Callbacks are recorded in `calls` as "name arg arg"; the two tile callbacks
// edit `tiles` by the same rules as the program's own handlers.
QByteArray tab_host_document(const QByteArray& tab_type, const QByteArray& extra = {});

// The recorded callback invocations, oldest first.
QStringList host_calls(const UiTestWindow& w);

// Appends a row to one of the host's list models (a JavaScript object literal).
void host_append(UiTestWindow& w, const QString& model, const QString& row_literal);

// Runs a JavaScript statement against the host (`host` names it).
QVariant host_eval(UiTestWindow& w, const QString& statement);
