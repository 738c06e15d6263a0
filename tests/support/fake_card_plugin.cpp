// An external I/O PCM plugin of alsa-lib (its "pcm_type" extension point): a
// capture device that behaves like a sound card, without hardware or kernel
// module. Its format, rate and channel count are fixed; its clock is whoever
// writes the feed pipe: each whole frame that arrives there is one frame the
// card has captured.
//
//     pcm.NAME {
//         type kx_fake_card
//         infile INT         # read end of the feed pipe
//         format STR         # one ALSA format name: S16_LE, S24_3LE, S24_LE, S32_LE, FLOAT_LE, ...
//         channels INT
//         rate INT
//         openable BOOL      # optional, default true; false: opening fails as for
//                            # a card whose driver is not there (yet)
//     }
//
// As a card does, it captures into a buffer of the negotiated size from its
// start on (what the pipe held before is dropped), overruns when nobody reads
// in time, wakes a poll only once the reader's minimum is there, reports
// POLLHUP once the writer has gone, stays silent while the writer pauses, and
// refuses a second open while it is open (EBUSY).

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The pipes whose card is open, by inode: a card is opened once at a time.
std::mutex open_cards_mutex;
std::set<std::pair<dev_t, ino_t>>& open_cards() {
    static std::set<std::pair<dev_t, ino_t>> cards;
    return cards;
}

struct FakeCard {
    snd_pcm_ioplug_t io{};
    int feed = -1;  // our own copy of the pipe's read end
    std::pair<dev_t, ino_t> pipe_id{};
    size_t frame_bytes = 0;
    snd_pcm_uframes_t avail_min = 1;
    // Captured and not yet read, a partial frame at the end included.
    std::vector<unsigned char> captured;
    snd_pcm_uframes_t position = 0;  // frames captured since the start, modulo the buffer
    bool overrun = false;

    ~FakeCard() {
        if (feed >= 0) {
            std::lock_guard lock(open_cards_mutex);
            open_cards().erase(pipe_id);
            ::close(feed);
        }
    }

    snd_pcm_uframes_t captured_frames() const { return captured.size() / frame_bytes; }

    // What the pipe holds now; never waits.
    std::vector<unsigned char> take_from_pipe() const {
        int queued = 0;
        std::vector<unsigned char> bytes;
        if (::ioctl(feed, FIONREAD, &queued) < 0 || queued <= 0) return bytes;
        bytes.resize(static_cast<size_t>(queued));
        ssize_t got = ::read(feed, bytes.data(), bytes.size());
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }

    // The card's capture: whatever arrived goes into its buffer.
    void capture() {
        if (io.state != SND_PCM_STATE_RUNNING || overrun) return;
        const snd_pcm_uframes_t before = captured_frames();
        std::vector<unsigned char> bytes = take_from_pipe();
        captured.insert(captured.end(), bytes.begin(), bytes.end());
        const snd_pcm_uframes_t after = captured_frames();
        // A full buffer is an overrun, as on a card.
        if (after >= io.buffer_size) {
            overrun = true;
            return;
        }
        position = (position + (after - before)) % io.buffer_size;
    }
};

FakeCard* card_of(snd_pcm_ioplug_t* io) { return static_cast<FakeCard*>(io->private_data); }

int start(snd_pcm_ioplug_t* io) {
    FakeCard* card = card_of(io);
    card->take_from_pipe();  // a card starts empty
    card->captured.clear();
    card->position = 0;
    card->overrun = false;
    return 0;
}

int stop(snd_pcm_ioplug_t*) { return 0; }

snd_pcm_sframes_t pointer(snd_pcm_ioplug_t* io) {
    FakeCard* card = card_of(io);
    card->capture();
    if (card->overrun) return -EPIPE;
    return static_cast<snd_pcm_sframes_t>(card->position);
}

snd_pcm_sframes_t transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    FakeCard* card = card_of(io);
    size = std::min(size, card->captured_frames());
    std::vector<snd_pcm_channel_area_t> source(io->channels);
    const unsigned sample_bits = static_cast<unsigned>(snd_pcm_format_physical_width(io->format));
    for (unsigned c = 0; c < io->channels; ++c) {
        source[c] = {card->captured.data(), c * sample_bits,
                     static_cast<unsigned>(card->frame_bytes * 8)};
    }
    snd_pcm_areas_copy(areas, offset, source.data(), 0, io->channels, size, io->format);
    card->captured.erase(card->captured.begin(),
                         card->captured.begin() + static_cast<long>(size * card->frame_bytes));
    return static_cast<snd_pcm_sframes_t>(size);
}

int prepare(snd_pcm_ioplug_t* io) {
    FakeCard* card = card_of(io);
    card->captured.clear();
    card->position = 0;
    card->overrun = false;
    return 0;
}

int sw_params(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    snd_pcm_uframes_t avail_min = 1;
    snd_pcm_sw_params_get_avail_min(params, &avail_min);
    card_of(io)->avail_min = std::max<snd_pcm_uframes_t>(avail_min, 1);
    return 0;
}

// The pipe is readable whenever a byte is there; the card's descriptor only once
// the reader's minimum is, or the writer has gone.
int poll_revents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int count,
                 unsigned short* revents) {
    FakeCard* card = card_of(io);
    *revents = 0;
    if (count < 1) return 0;
    const short seen = fds[0].revents;
    *revents = static_cast<unsigned short>(seen & (POLLHUP | POLLERR | POLLNVAL));
    if (seen & POLLIN) card->capture();
    if (card->overrun) *revents |= POLLERR;
    if (card->captured_frames() >= card->avail_min || card->overrun) *revents |= POLLIN;
    return 0;
}

int close_card(snd_pcm_ioplug_t* io) {
    delete card_of(io);
    return 0;
}

snd_pcm_ioplug_callback_t make_callbacks() {
    snd_pcm_ioplug_callback_t table{};
    table.start = start;
    table.stop = stop;
    table.pointer = pointer;
    table.transfer = transfer;
    table.close = close_card;
    table.prepare = prepare;
    table.sw_params = sw_params;
    table.poll_revents = poll_revents;
    return table;
}

const snd_pcm_ioplug_callback_t callbacks = make_callbacks();

struct Settings {
    long feed = -1;
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    long channels = 0;
    long rate = 0;
    bool openable = true;
};

int read_settings(snd_config_t* conf, Settings& settings) {
    snd_config_iterator_t pos;
    snd_config_iterator_t next;
    snd_config_for_each(pos, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(pos);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0) continue;
        const std::string key = id;
        if (key == "comment" || key == "type" || key == "hint") continue;
        int err = 0;
        if (key == "infile") {
            err = snd_config_get_integer(entry, &settings.feed);
        } else if (key == "channels") {
            err = snd_config_get_integer(entry, &settings.channels);
        } else if (key == "rate") {
            err = snd_config_get_integer(entry, &settings.rate);
        } else if (key == "format") {
            const char* name = nullptr;
            err = snd_config_get_string(entry, &name);
            if (err == 0) settings.format = snd_pcm_format_value(name);
        } else if (key == "openable") {
            err = snd_config_get_bool(entry);
            if (err >= 0) settings.openable = err != 0;
        } else {
            return -EINVAL;
        }
        if (err < 0) return -EINVAL;
    }
    if (settings.feed < 0 || settings.format == SND_PCM_FORMAT_UNKNOWN || settings.channels < 1 ||
        settings.rate < 1) {
        return -EINVAL;
    }
    return 0;
}

int set_constraints(snd_pcm_ioplug_t* io, const Settings& settings, unsigned frame_bytes) {
    const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    const unsigned int format[] = {static_cast<unsigned int>(settings.format)};
    const auto channels = static_cast<unsigned int>(settings.channels);
    const auto rate = static_cast<unsigned int>(settings.rate);
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, channels,
                                               channels)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, rate, rate)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 32 * frame_bytes,
                                               32768 * frame_bytes)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 64 * frame_bytes,
                                               262144 * frame_bytes)) < 0) {
        return err;
    }
    return 0;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(kx_fake_card) {
    (void)root;
    if (stream != SND_PCM_STREAM_CAPTURE) return -EINVAL;
    Settings settings;
    int err = read_settings(conf, settings);
    if (err < 0) return err;
    if (!settings.openable) return -ENODEV;

    auto card = std::make_unique<FakeCard>();
    struct stat info {};
    if (::fstat(static_cast<int>(settings.feed), &info) != 0) return -ENODEV;
    {
        std::lock_guard lock(open_cards_mutex);
        if (!open_cards().insert({info.st_dev, info.st_ino}).second) return -EBUSY;
        card->pipe_id = {info.st_dev, info.st_ino};
        card->feed = ::fcntl(static_cast<int>(settings.feed), F_DUPFD_CLOEXEC, 0);
        if (card->feed < 0) {
            open_cards().erase(card->pipe_id);
            return -ENODEV;
        }
    }
    const int sample_bits = snd_pcm_format_physical_width(settings.format);
    if (sample_bits <= 0 || sample_bits % 8 != 0) return -EINVAL;
    card->frame_bytes =
        static_cast<size_t>(sample_bits / 8) * static_cast<size_t>(settings.channels);

    card->io.version = SND_PCM_IOPLUG_VERSION;
    card->io.name = "Kestrolux fake card";
    card->io.callback = &callbacks;
    card->io.private_data = card.get();
    card->io.poll_fd = card->feed;
    card->io.poll_events = POLLIN;
    err = snd_pcm_ioplug_create(&card->io, name, stream, mode);
    if (err < 0) return err;
    err = set_constraints(&card->io, settings, static_cast<unsigned>(card->frame_bytes));
    if (err < 0) {
        snd_pcm_ioplug_delete(&card->io);  // closes it, which deletes the card
        card.release();
        return err;
    }
    *pcmp = card->io.pcm;
    card.release();  // closing the PCM deletes it (close_card)
    return 0;
}
SND_PCM_PLUGIN_SYMBOL(kx_fake_card);
}
