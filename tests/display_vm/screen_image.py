"""What the display check reads from a screen dump: whether the program's main
screen shows, and the parts of its settings dialog a tap is aimed at."""

import collections
import re

from vm_link import Failure

# Colours of the main screen that always show, whatever the measured values:
# the window's background, the level panel and the captions above the pictures.
# (name, rgb, share of the screen at least, pixels at least)
COLOURS = [
    ("window background", (0x0D, 0x0D, 0x12), 0.05, 0),
    ("level panel", (0x15, 0x15, 0x1C), 0.03, 0),
    ("captions", (0x7F, 0xD9, 0xE6), 0.0, 20),
]
# A 16-bit screen keeps 5 or 6 bits of each channel.
TOLERANCE = 8
# The ground of the text the check writes to tty1: magenta of the console's palette.
CONSOLE_MAGENTA = (0xAA, 0x00, 0xAA)
# The settings dialog: tab buttons (active, inactive) and the switch's states.
ACTIVE = (0x2B, 0x6C, 0xB0)
INACTIVE_TAB = (0x1A, 0x1D, 0x24)
SWITCH_OFF = (0x0E, 0x0E, 0x14)
WHITE = (0xFF, 0xFF, 0xFF)


class Screen:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        magic, size, depth, pixels = data.split(b"\n", 3)
        self.width, self.height = map(int, size.split())
        if magic != b"P6" or depth != b"255" or len(pixels) != self.width * self.height * 3:
            raise Failure(f"{path} is not the screen dump expected")
        self.pixels = pixels

    @property
    def size(self):
        return f"{self.width}x{self.height}"

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.pixels[at : at + 3])

    def is_colour(self, x, y, rgb, tolerance=TOLERANCE):
        return near_colour(self.pixel(x, y), rgb, tolerance)

    def counts(self):
        view = memoryview(self.pixels)
        return collections.Counter(bytes(view[i : i + 3]) for i in range(0, len(view), 3))

    def runs(self, y, rgb, least=1):
        """(start, length) of each run of at least `least` pixels of exactly
        `rgb` in row y: the settings' flat fills come out exact on a 32-bit
        screen."""
        row = self.pixels[y * self.width * 3 : (y + 1) * self.width * 3]
        pattern = re.compile(b"(?:%s){%d,}" % (re.escape(bytes(rgb)), least))
        found = []
        for match in pattern.finditer(row):
            # A match may begin inside the pixel before the run (white after a
            # light pixel): only whole pixels count.
            start = -(-match.start() // 3)
            length = match.end() // 3 - start
            if length >= least:
                found.append((start, length))
        return found


def near_colour(a, b, tolerance=TOLERANCE):
    return all(abs(a[i] - b[i]) <= tolerance for i in range(3))


def near(counts, rgb, tolerance=TOLERANCE):
    return sum(n for c, n in counts.items() if near_colour(c, rgb, tolerance))


def swap(rgb):
    return (rgb[2], rgb[1], rgb[0])


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def judge(screen, swapped):
    """Gives (shown, summary)."""
    counts = screen.counts()
    total = screen.width * screen.height
    # The window covers the whole screen once it is full screen: its background
    # shows in all four corners, where no other element reaches.
    background = swap(COLOURS[0][1]) if swapped else COLOURS[0][1]
    corners = [(0, 0), (screen.width - 1, 0), (0, screen.height - 1)]
    corners.append((screen.width - 1, screen.height - 1))
    uncovered = [corner for corner in corners if not screen.is_colour(*corner, background)]
    shown = not uncovered
    parts = [f"corners without the window: {uncovered}"] if uncovered else []
    for name, rgb, share, least in COLOURS:
        wanted = swap(rgb) if swapped else rgb
        n = near(counts, wanted)
        parts.append(f"{name} {hex_colour(wanted)}: {n} px ({100.0 * n / total:.1f} %)")
        if n < max(least, share * total):
            shown = False
    return shown, "; ".join(parts)


def console_pixels(screen):
    return near(screen.counts(), CONSOLE_MAGENTA, 0)


def tab_buttons(screen):
    """The settings dialog's tab buttons, left to right, as (x centre, y centre,
    active), found in the first row from the top that crosses six or more of
    them, one of them active; None while the dialog is not shown."""
    for y in range(min(screen.height, 200)):
        buttons = [
            (start, length, rgb == ACTIVE)
            for rgb in (ACTIVE, INACTIVE_TAB)
            for start, length in screen.runs(y, rgb, 40)
        ]
        if len(buttons) >= 6 and sum(active for _, _, active in buttons) == 1:
            # A tab button is 44 pixels high; y is its top edge.
            return [(start + length // 2, y + 22, active) for start, length, active in sorted(buttons)]
    return None


def switches(screen):
    """The switches that are on, top first, as (x of their left edge, y of
    their middle). An on switch is a blue pill 84 wide and 40 high with its
    white knob, 32 across, on the right: rows of blue pixels followed by
    those of the knob, whose centre lies 64 pixels right of the pill's edge."""
    knob_rows = []  # (x of the knob's centre, y)
    for y in range(screen.height):
        blue_ends = [start + length for start, length in screen.runs(y, ACTIVE, 30) if length <= 55]
        if not blue_ends:
            continue
        for start, length in screen.runs(y, WHITE, 24):
            if length <= 34 and any(0 <= start - end <= 2 for end in blue_ends):
                knob_rows.append((start + length / 2, y))
    # Rows of one knob lie one under the other with their centres within a few
    # pixels; two switches in one column are apart by more than a row.
    found = []
    for centre, y in sorted(knob_rows, key=lambda row: row[1]):
        for knob in found:
            if abs(knob["centre"] - centre) <= 3 and y - knob["ys"][-1] <= 2:
                knob["ys"].append(y)
                break
        else:
            found.append({"centre": centre, "ys": [y]})
    places = [
        (round(knob["centre"]) - 64, (knob["ys"][0] + knob["ys"][-1]) // 2)
        for knob in found
        if len(knob["ys"]) >= 8
    ]
    return sorted(places, key=lambda place: place[1])


def switch_state(screen, place):
    """"on", "off" or "unclear" for the switch found on at `place`: the knob
    sits right on a blue ground when on, left on a dark one when off."""
    x, y = place
    if screen.is_colour(x + 20, y, ACTIVE) and screen.is_colour(x + 64, y, WHITE):
        return "on"
    if screen.is_colour(x + 20, y, WHITE) and screen.is_colour(x + 64, y, SWITCH_OFF):
        return "off"
    return "unclear"
