/*
 * Tests the Eingänge tab over the host document, whose tile_moved and tile_color_chosen callbacks
 * both record the call and edit the tiles model: they swap two rows or set a colour from the
 * eight-entry palette. Each row is checked through its label text, its indicator fill and which
 * swatch carries a frame. Tiles builds the three-tile model most tests start from. Other tests
 * start empty or add long, markup-bearing or many tiles to check wrapping, eliding, plain-text
 * display and the height the tab asks for.
 */
#include <gtest/gtest.h>

#include "tab_host.h"

// The Eingänge tab over a window stand-in whose tile callbacks follow the
// program's rules: rows from the model, moves and recolouring in place.
namespace {

// Two colours are palette entries 0 and 2, and #123456 is in no entry. With the empty entity, the
// rows cover the framed, unframed and blank-label cases.
const QString kThreeTiles[] = {
    R"js({"entity": "binary_sensor.studio_a", "color": "#3882f6", "number": 1})js",
    R"js({"entity": "binary_sensor.studio_b", "color": "#e74c3c", "number": 4})js",
    R"js({"entity": "", "color": "#123456", "number": 3})js",
};

QString label_of(UiTestWindow& w, QQuickItem* row) {
    return w.find(row, "label")->property("text").toString();
}

QString fill_of(QQuickItem* item) { return item->property("color").value<QColor>().name(); }

// Index of the framed swatch of a row, -1 for none.
int framed_swatch(UiTestWindow& w, QQuickItem* row) {
    const auto swatches = w.find_all(row, "swatch");
    int framed = -1;
    for (size_t i = 0; i < swatches.size(); ++i) {
        // A swatch counts as framed when its border width is above 0. A second framed swatch fails
        // the test, and the later index is returned.
        if (swatches[i]->property("border").value<QObject*>()->property("width").toDouble() > 0) {
            EXPECT_EQ(framed, -1) << "two framed swatches";
            framed = static_cast<int>(i);
        }
    }
    return framed;
}

// Appends the three tiles in order into a fresh window. rows() searches anew on each call, so
// tests can compare the item lists from before and after a change.
struct Tiles {
    explicit Tiles(QSize size = QSize(kUiTestWindowWidth, kUiTestWindowHeight))
        : w(tab_host_document("EingaengeTab"), size) {
        for (const QString& tile : kThreeTiles) host_append(w, "tiles", tile);
    }
    std::vector<QQuickItem*> rows() { return w.find_all(w.find("tab"), "tile_row"); }
    UiTestWindow w;
};

}  // namespace

// At width 400 the notice is 400 − 32 wide, wraps, and sets the tab height to its implicit height
// rounded up. One tile removes the notice and makes the height a single 78 row.
TEST(EingaengeTab, EmptyModelShowsOnlyTheNotice) {
    UiTestWindow w(tab_host_document("EingaengeTab"), QSize(400, 600));
    QQuickItem* tab = w.find("tab");
    QQuickItem* notice = w.find(tab, "no_tiles_notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->property("text").toString(),
              "Keine Kacheln. Nummern/Entities in der Web-Einstellungsseite anlegen.");
    EXPECT_EQ(notice->width(), 400 - 32);
    EXPECT_GT(notice->property("lineCount").toInt(), 1);  // wrapped at the tab width
    EXPECT_EQ(tab->height(), std::ceil(notice->property("implicitHeight").toDouble()));
    EXPECT_TRUE(w.find_all(tab, "tile_row").empty());

    host_append(w, "tiles", kThreeTiles[0]);
    EXPECT_TRUE(w.find_all(tab, "no_tiles_notice").empty());
    EXPECT_EQ(w.find_all(tab, "tile_row").size(), 1u);
    EXPECT_EQ(tab->height(), 78);
}

TEST(EingaengeTab, RowsShowNumberEntityColourAndFramedSwatch) {
    Tiles t;
    const auto rows = t.rows();
    ASSERT_EQ(rows.size(), 3u);
    // Each label is "Nr <number>", three spaces, a middle dot, three spaces and then the entity,
    // so an empty entity leaves the separator trailing.
    const char* labels[] = {"Nr 1   \u00b7   binary_sensor.studio_a",
                            "Nr 4   \u00b7   binary_sensor.studio_b", "Nr 3   \u00b7   "};
    const char* colours[] = {"#3882f6", "#e74c3c", "#123456"};
    const int framed[] = {0, 2, -1};  // a colour off the palette frames nothing
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Rows are 78 high with an 8 gap, so row i sits at 86 × i. Each spans the full tab width
        // of 992.
        EXPECT_EQ(rows[i]->y(), 86 * i);
        EXPECT_EQ(rows[i]->height(), 78);
        EXPECT_EQ(rows[i]->width(), 1024 - 32);
        EXPECT_EQ(label_of(t.w, rows[i]), QString::fromUtf8(labels[i]));
        EXPECT_EQ(fill_of(t.w.find(rows[i], "indicator")), colours[i]);
        EXPECT_EQ(framed_swatch(t.w, rows[i]), framed[i]);
    }

    // Line 1: ◀ at 0, ▶ at 54, indicator at 108 (26 × 26, centred), label from 142.
    QQuickItem* row = rows[0];
    EXPECT_EQ(t.w.find(row, "move_up")->x(), 0);
    EXPECT_EQ(t.w.find(row, "move_down")->x(), 54);
    QQuickItem* indicator = t.w.find(row, "indicator");
    EXPECT_EQ(indicator->x(), 108);
    EXPECT_EQ(indicator->width(), 26);
    EXPECT_EQ(indicator->height(), 26);
    EXPECT_EQ(t.w.find(row, "label")->x(), 142);
    // Line 2: eight swatches share 976 px with gaps of 6.
    const auto swatches = t.w.find_all(row, "swatch");
    ASSERT_EQ(swatches.size(), 8u);
    // Eight swatches and seven gaps of 6 give (976 − 42) / 8 = 116.75 each, hence a tolerance
    // instead of exact equality.
    EXPECT_NEAR(swatches[0]->width(), (976 - 42) / 8.0, 0.01);
    EXPECT_EQ(swatches[0]->height(), 30);
    EXPECT_EQ(fill_of(swatches[7]), "#95a5a6");
}

// move_down on row 0 swaps tiles 0 and 1 inside the model with set(), so the row items stay and
// only their contents change. The swatch frame moves along with the colour.
TEST(EingaengeTab, ArrowsSwapRowsInPlaceAndDoNothingAtTheEnds) {
    Tiles t;
    const auto rows = t.rows();
    ASSERT_EQ(rows.size(), 3u);

    t.w.click(t.w.find(t.w.find(rows[0], "move_down"), "touch"));
    auto after = t.rows();
    EXPECT_EQ(after, rows);  // the same row items, now showing each other's tile
    EXPECT_EQ(label_of(t.w, rows[0]), QString::fromUtf8("Nr 4   \u00b7   binary_sensor.studio_b"));
    EXPECT_EQ(label_of(t.w, rows[1]), QString::fromUtf8("Nr 1   \u00b7   binary_sensor.studio_a"));
    EXPECT_EQ(fill_of(t.w.find(rows[0], "indicator")), "#e74c3c");
    EXPECT_EQ(framed_swatch(t.w, rows[0]), 2);
    EXPECT_EQ(framed_swatch(t.w, rows[1]), 0);

    // The ends still invoke the callback, which leaves the list as it is.
    t.w.click(t.w.find(t.w.find(rows[0], "move_up"), "touch"));
    t.w.click(t.w.find(t.w.find(rows[2], "move_down"), "touch"));
    // Row 0 up and row 2 down fail the host's bounds check. Row 2 up swaps the last two tiles: b,
    // a, c becomes b, c, a.
    t.w.click(t.w.find(t.w.find(rows[2], "move_up"), "touch"));
    EXPECT_EQ(t.rows(), rows);
    EXPECT_EQ(host_calls(t.w), QStringList({"tile_moved 0 1", "tile_moved 0 -1", "tile_moved 2 1",
                                            "tile_moved 2 -1"}));
    EXPECT_EQ(label_of(t.w, rows[1]), QString::fromUtf8("Nr 3   \u00b7   "));
    EXPECT_EQ(label_of(t.w, rows[2]), QString::fromUtf8("Nr 1   \u00b7   binary_sensor.studio_a"));
}

// Palette index 3 gives #2ecc71 and goes to row 2 only. Row 0 keeps its frame on swatch 0, and row
// 2's label is untouched.
TEST(EingaengeTab, SwatchRecoloursItsRowOnly) {
    Tiles t;
    const auto rows = t.rows();
    const auto swatches = t.w.find_all(rows[2], "swatch");
    ASSERT_EQ(swatches.size(), 8u);
    t.w.click(t.w.find(swatches[3], "touch"));
    EXPECT_EQ(host_calls(t.w), QStringList({"tile_color_chosen 2 3"}));
    EXPECT_EQ(fill_of(t.w.find(rows[2], "indicator")), "#2ecc71");
    EXPECT_EQ(framed_swatch(t.w, rows[2]), 3);
    EXPECT_EQ(framed_swatch(t.w, rows[0]), 0);
    EXPECT_EQ(label_of(t.w, rows[2]), QString::fromUtf8("Nr 3   \u00b7   "));
}

// The label neither renders nor strips the tags, and the accessible name repeats the same raw
// string.
TEST(EingaengeTab, MarkupInAnEntityIsShownAsText) {
    UiTestWindow w(tab_host_document("EingaengeTab"));
    host_append(
        w, "tiles",
        R"js({"entity": "<b>sensor</b>&amp;<img src='x'>", "color": "#3882f6", "number": 7})js");
    QQuickItem* label = w.find(w.find("tab"), "label");
    ASSERT_NE(label, nullptr);
    const QString expected = QString::fromUtf8("Nr 7   \u00b7   <b>sensor</b>&amp;<img src='x'>");
    EXPECT_EQ(label->property("text").toString(), expected);
    EXPECT_EQ(label->property("textFormat").toInt(), 0);  // Text.PlainText
    EXPECT_EQ(accessible_of(label).name, expected);
}

// At width 500 the 80-character entity no longer fits, so the label elides and ends at 500 − 48.
// The indicator and arrow keep their fixed widths.
TEST(EingaengeTab, LongEntityIsElidedAndTheLineKeepsItsParts) {
    UiTestWindow w(tab_host_document("EingaengeTab"), QSize(500, 600));
    host_append(w, "tiles",
                QString(R"js({"entity": "binary_sensor.%1", "color": "#3882f6", "number": 12})js")
                    .arg(QString(80, 'x')));
    QQuickItem* row = w.find(w.find("tab"), "tile_row");
    QQuickItem* label = w.find(row, "label");
    EXPECT_TRUE(label->property("truncated").toBool());
    EXPECT_EQ(label->x() + label->width(), 500 - 48);
    EXPECT_EQ(w.find(row, "indicator")->width(), 26);
    EXPECT_EQ(w.find(row, "move_down")->width(), 46);
}

// Sixteen rows of 78 with fifteen gaps of 8 give 16 × 78 + 15 × 8 = 1248 + 120 = 1368, both as
// minimum_height and as the tab's actual height.
TEST(EingaengeTab, SixteenTilesAskFor1368Pixels) {
    UiTestWindow w(tab_host_document("EingaengeTab"));
    for (int i = 0; i < 16; ++i) {
        host_append(
            w, "tiles",
            QString(R"js({"entity": "light.l%1", "color": "#3882f6", "number": %1})js").arg(i));
    }
    QQuickItem* tab = w.find("tab");
    EXPECT_EQ(w.find_all(tab, "tile_row").size(), 16u);
    EXPECT_EQ(tab->property("minimum_height").toDouble(), 1368);
    EXPECT_EQ(tab->height(), 1368);
}
