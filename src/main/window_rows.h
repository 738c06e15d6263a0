#pragma once

#include <QColor>
#include <QVariantList>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/saved_settings.h"
#include "main/logic/refresh_logic.h"
#include "main/logic/scale_labels.h"

// Conversions from the program's plain records to the rows of the window's models.

QColor opaque_color(uint32_t rgb);
// Red, green and blue of a colour as 0xRRGGBB (alpha dropped).
uint32_t rgb_of(const QColor& color);
QString qt_text(const std::string& text);

std::vector<QVariantList> scale_rows(const std::vector<ScaleTickRow>& ticks);
std::vector<QVariantList> lamp_rows(const std::vector<TileLampRow>& lamps);
// One TileEntry {entity, color, number} per configured tile, in order.
std::vector<QVariantList> tile_rows(const std::vector<TileSetting>& tiles);
std::vector<QVariantList> text_rows(const std::vector<std::string>& texts);
std::vector<QVariantList> color_rows(const std::vector<uint32_t>& colors);
