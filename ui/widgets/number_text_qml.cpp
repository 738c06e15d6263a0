/*
 * Bridges QML's doubles to the 32-bit number helpers: each argument narrows to float, and the
 * float result of stepped widens back to double exactly.
 */
#include "number_text_qml.h"

#include "number_text.h"

QString NumberText::shown(double value, int decimals) const {
    return QString::fromStdString(number_setting_text(static_cast<float>(value), decimals));
}

double NumberText::stepped(double value, double delta, double minimum, double maximum) const {
    return number_setting_step(static_cast<float>(value), static_cast<float>(delta),
                               static_cast<float>(minimum), static_cast<float>(maximum));
}
