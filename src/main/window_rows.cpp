/*
 * Turns the program's plain records into the QVariantList rows the window's models take. Each row
 * builder keeps the input order and gives one row per record, and they all share the colour and
 * text conversions.
 */
#include "main/window_rows.h"

#include "core/text_format.h"

// Takes the low three bytes as red, green and blue, so any bits above bit 23 are ignored; for
// example 0x12ab34 gives red 0x12, green 0xab, blue 0x34, with QColor's default full alpha.
QColor opaque_color(uint32_t rgb) {
    return QColor(static_cast<int>(rgb >> 16 & 0xff), static_cast<int>(rgb >> 8 & 0xff),
                  static_cast<int>(rgb & 0xff));
}

uint32_t rgb_of(const QColor& color) {
    return static_cast<uint32_t>(color.red()) << 16 | static_cast<uint32_t>(color.green()) << 8 |
           static_cast<uint32_t>(color.blue());
}

// The length is passed explicitly, so the whole std::string converts, embedded NUL bytes included,
// instead of stopping at the first one.
QString qt_text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::vector<QVariantList> scale_rows(const std::vector<ScaleTickRow>& ticks) {
    std::vector<QVariantList> rows;
    rows.reserve(ticks.size());
    // Each row is {label, position}.
    for (const auto& tick : ticks) rows.push_back({qt_text(tick.label), tick.pos});
    return rows;
}

std::vector<QVariantList> lamp_rows(const std::vector<TileLampRow>& lamps) {
    std::vector<QVariantList> rows;
    rows.reserve(lamps.size());
    // Each row is {active, colour}, the colour made opaque from its 0xRRGGBB value.
    for (const auto& lamp : lamps) rows.push_back({lamp.active, opaque_color(lamp.rgb)});
    return rows;
}

std::vector<QVariantList> tile_rows(const std::vector<TileSetting>& tiles) {
    std::vector<QVariantList> rows;
    rows.reserve(tiles.size());
    for (const auto& tile : tiles) {
        rows.push_back({qt_text(tile.entity), opaque_color(tile.rgb), tile.number});
    }
    return rows;
}

std::vector<QVariantList> text_rows(const std::vector<std::string>& texts) {
    std::vector<QVariantList> rows;
    rows.reserve(texts.size());
    // One-element rows, so a list of strings can feed a model whose rows hold a single field.
    for (const auto& text : texts) rows.push_back({qt_text(text)});
    return rows;
}

std::vector<QVariantList> color_rows(const std::vector<uint32_t>& colors) {
    std::vector<QVariantList> rows;
    rows.reserve(colors.size());
    for (uint32_t rgb : colors) rows.push_back({opaque_color(rgb)});
    return rows;
}
