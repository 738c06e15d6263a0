/*
 * Tests the tile list handlers and the sound card choice against a dialog fixture. Tile tests seed
 * three input LEDs, call tile_moved or tile_color_chosen on the app, and read the RowModel back
 * through its field accessor; a separate test shows that edits reach stored configuration only
 * through save_settings. The card test registers the choice handler with a card number list and a
 * refresh callback, then checks the stored config, the written config file, and that storing
 * happens before refreshing.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "dialog_fixture.h"
#include "main/settings_callbacks.h"

namespace {

// Three tiles with distinct numbers, colours and entities, so any swap or recolour is visible.
Config three_tiles() {
    Config config = DialogFixture::default_test_config();
    config.input_leds = {{1, "#111111", "a"}, {2, "#222222", "b"}, {3, "#333333", "c"}};
    return config;
}

// Lists the entity of each row, in row order.
std::vector<std::string> entities(RowModel& tiles) {
    std::vector<std::string> out;
    for (int row = 0; row < tiles.count(); ++row)
        out.push_back(tiles.field(row, "entity").toString().toStdString());
    return out;
}

TEST(TileHandlers, MovesSwapTwoRowsInPlace) {
    struct Case {
        int row, delta;
        std::vector<std::string> expected;
    };
    // A move swaps the row with row + delta when both are in range, e.g. {0, 2} swaps a and c. An
    // out-of-range source or target, including 1 + 2147483647, leaves the order unchanged.
    const Case cases[] = {
        {0, -1, {"a", "b", "c"}}, {2, 1, {"a", "b", "c"}},          {0, 1, {"b", "a", "c"}},
        {2, -1, {"a", "c", "b"}}, {0, 2, {"c", "b", "a"}},          {5, -1, {"a", "b", "c"}},
        {-1, 1, {"a", "b", "c"}}, {1, 2147483647, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + std::to_string(c.delta));
        DialogFixture f(three_tiles());
        RowModel& tiles = *f.app().tiles();
        QSignalSpy removed(&tiles, &RowModel::rowsRemoved);
        QSignalSpy inserted(&tiles, &RowModel::rowsInserted);
        QSignalSpy changed(&tiles, &RowModel::dataChanged);
        f.app().tile_moved(c.row, c.delta);
        EXPECT_EQ(entities(tiles), c.expected);
        // A move happens in place through exactly two dataChanged signals, never by removing and
        // inserting rows.
        EXPECT_EQ(removed.count() + inserted.count(), 0);
        const bool moved = c.expected != std::vector<std::string>{"a", "b", "c"};
        EXPECT_EQ(changed.count(), moved ? 2 : 0);
    }
    // Colour and number travel with the entity.
    DialogFixture f(three_tiles());
    f.app().tile_moved(0, 1);
    EXPECT_EQ(f.app().tiles()->field(1, "number").toInt(), 1);
    EXPECT_EQ(f.app().tiles()->field(1, "color").value<QColor>(), QColor("#111111"));
}

TEST(TileHandlers, ColourChoiceTakesThePaletteColour) {
    struct Case {
        int row, palette_index;
        QColor expected;  // of row 1
    };
    // Palette indices 2, −3 and 7 each give row 1 a palette colour. Palette index 8 and rows 3 and
    // −1 leave row 1 at its seeded #222222.
    const Case cases[] = {
        {1, 2, QColor("#e74c3c")}, {1, -3, QColor("#3882f6")}, {1, 7, QColor("#95a5a6")},
        {1, 8, QColor("#222222")}, {3, 0, QColor("#222222")},  {-1, 0, QColor("#222222")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + std::to_string(c.palette_index));
        DialogFixture f(three_tiles());
        f.app().tile_color_chosen(c.row, c.palette_index);
        EXPECT_EQ(f.app().tiles()->field(1, "color").value<QColor>(), c.expected);
        EXPECT_EQ(f.app().tiles()->field(1, "entity").toString(), "b");
        EXPECT_EQ(f.app().tiles()->field(1, "number").toInt(), 2);
    }
}

TEST(TileHandlers, EditedTilesAreSavedOnlyWithSpeichern) {
    DialogFixture f(three_tiles());
    f.app().tile_moved(0, 1);
    // After the move row 0 holds b, so the colour lands on b's tile. Saving then writes rows in
    // their moved order.
    f.app().tile_color_chosen(0, 3);
    EXPECT_EQ(f.stored().input_leds[0].entity, "a");
    f.app().save_settings();
    EXPECT_EQ(
        f.stored().input_leds,
        (std::vector<InputLedCfg>{{2, "#2ecc71", "b"}, {1, "#111111", "a"}, {3, "#333333", "c"}}));
}

TEST(CardChoice, StoresTheCardWritesTheFileAndRefreshes) {
    struct Case {
        int index;
        int32_t expected;
    };
    // With card numbers {0, 2}: index 1 stores 2, indices 0 and −3 store 0, and indices 2 and 9,
    // past the end, store −1.
    const Case cases[] = {{1, 2}, {0, 0}, {-3, 0}, {2, -1}, {9, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        DialogFixture f;
        auto numbers = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{0, 2});
        std::vector<int32_t> stored_at_refresh;
        register_card_choice(f.app(), f.shared_ptr(), numbers,
                             [&] { stored_at_refresh.push_back(f.stored().alsa_card); });
        f.app().set_alsa_card_index(c.index);
        f.app().alsa_card_chosen();
        EXPECT_EQ(f.stored().alsa_card, c.expected);
        EXPECT_EQ(stored_at_refresh, std::vector<int32_t>{c.expected});
        // Choosing a card leaves config_generation at 0.
        EXPECT_EQ(f.shared().config_generation.load(), 0u);
        auto from_file = config_deserialize(read_file_text(f.config_path()));
        ASSERT_TRUE(from_file.ok());
        EXPECT_EQ(from_file.value().alsa_card, c.expected);
    }
}

}  // namespace
