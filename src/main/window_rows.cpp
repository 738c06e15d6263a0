#include "main/window_rows.h"

#include "config/text_format.h"

QColor opaque_color(uint32_t rgb) {
    return QColor(static_cast<int>(rgb >> 16 & 0xff), static_cast<int>(rgb >> 8 & 0xff),
                  static_cast<int>(rgb & 0xff));
}

QString qt_text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::vector<QVariantList> scale_rows(const std::vector<ScaleTickRow>& ticks) {
    std::vector<QVariantList> rows;
    rows.reserve(ticks.size());
    for (const auto& tick : ticks) rows.push_back({qt_text(tick.label), tick.pos});
    return rows;
}

std::vector<QVariantList> lamp_rows(const std::vector<TileLampRow>& lamps) {
    std::vector<QVariantList> rows;
    rows.reserve(lamps.size());
    for (const auto& lamp : lamps) rows.push_back({lamp.active, opaque_color(lamp.rgb)});
    return rows;
}

std::vector<QVariantList> tile_rows(const std::vector<InputLedCfg>& leds) {
    std::vector<QVariantList> rows;
    rows.reserve(leds.size());
    for (const auto& led : leds) {
        rows.push_back({qt_text(led.entity), opaque_color(parse_color_text(led.color)),
                        static_cast<int>(led.index)});
    }
    return rows;
}

std::vector<QVariantList> text_rows(const std::vector<std::string>& texts) {
    std::vector<QVariantList> rows;
    rows.reserve(texts.size());
    for (const auto& text : texts) rows.push_back({qt_text(text)});
    return rows;
}

std::vector<QVariantList> color_rows(const std::vector<uint32_t>& colors) {
    std::vector<QVariantList> rows;
    rows.reserve(colors.size());
    for (uint32_t rgb : colors) rows.push_back({opaque_color(rgb)});
    return rows;
}
