// An external I/O PCM plugin of alsa-lib (its "pcm_type" extension point): a
// capture device that behaves like a sound card, without hardware or kernel
// module. Its format, rate and channel count are fixed. It keeps its own clock:
// from its start on it captures `rate` × `clock` frames a second, no more,
// whenever the reader looks; the feed pipe only says what the frames hold.
//
//     pcm.NAME {
//         type kx_fake_card
//         infile INT         # read end of the feed pipe
//         format STR         # one ALSA format name: S16_LE, S24_3LE, S24_LE, S32_LE, FLOAT_LE, ...
//         channels INT
//         rate INT
//         clock REAL         # optional, default 1: how fast the card's clock runs
//                            # against the system's (1.05: a crystal 5 % fast)
//         openable BOOL      # optional, default true; false: opening fails as for
//                            # a card whose driver is not there (yet)
//         piece INT          # optional, default 0: frames the card hands over at a
//                            # time (48: 1 ms pieces, as a USB card); its descriptor is
//                            # then readable as soon as any frame waits, also below
//                            # the reader's minimum, as some plugins and layers are
//         suspendfile STR    # optional: while this file exists the card is
//                            # suspended, as by a system suspend
//         resumable BOOL     # optional, default true; false: resuming fails
//                            # (-ENOSYS), as on a driver without resume support
//         overruns_on_start INT  # optional, default 0: starts after an overrun that
//                            # find the card overrun again at once (-EPIPE), as a card
//                            # shared through dsnoop answers on a busy machine
//         descriptors_tell_overrun BOOL  # optional, default false; true: while it is
//                            # overrun, its poll descriptors are refused (-EPIPE), as
//                            # dsnoop refuses them while its card is overrun
//         failfile STR       # optional: while this file exists the card's transfers
//                            # fail: it overruns at once, also after every start, and
//                            # captures nothing, as a USB card short of power does
//     }
//
// As a card does, it starts empty (what the pipe holds is not captured before
// its clock says so), captures into a buffer of the negotiated size, overruns when nobody
// reads in time, wakes a poll only once the reader's minimum is there, reports
// POLLHUP once the writer has gone and refuses a second open while it is open
// (EBUSY). Frames that are due but not in the pipe stall the card: its clock
// stands still while its writer pauses and goes on at its rate from when the
// writer does; it never hands over more than its clock allows. Suspended, its
// clock stands still too; resumed, it goes on where it was, and like the kernel
// it refuses to be prepared while it runs (EBUSY).

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The pipes whose card is open, by inode: a card is opened once at a time.
std::mutex open_cards_mutex;
std::set<std::pair<dev_t, ino_t>>& open_cards() {
    static std::set<std::pair<dev_t, ino_t>> cards;
    return cards;
}

struct FakeCard {
    snd_pcm_ioplug_t io{};
    int feed = -1;   // our own copy of the pipe's read end
    int timer = -1;  // wakes the reader once its minimum is due
    std::pair<dev_t, ino_t> pipe_id{};
    size_t frame_bytes = 0;
    double frames_per_second = 0;  // the card's clock: rate × clock
    snd_pcm_uframes_t avail_min = 1;
    uint64_t piece_frames = 0;  // 0: the reader is woken once its minimum is there
    std::string suspend_file;
    std::string fail_file;
    bool resumable = true;
    long overruns_on_start = 0;
    long failing_starts = 0;  // left of those, since the last overrun
    bool descriptors_tell_overrun = false;
    Clock::time_point started;
    uint64_t captured_total = 0;  // whole frames captured since the start
    // The frames from `history_start` on, a partial frame at the end included:
    // those not read yet (a reader by mmap may have them handed over more than
    // once before it takes them).
    std::vector<unsigned char> history;
    uint64_t history_start = 0;
    snd_pcm_uframes_t position = 0;  // captured_total modulo the buffer
    bool overrun = false;

    ~FakeCard() {
        if (timer >= 0) ::close(timer);
        if (feed >= 0) {
            std::lock_guard lock(open_cards_mutex);
            open_cards().erase(pipe_id);
            ::close(feed);
        }
    }

    // Captured and not read yet.
    snd_pcm_uframes_t captured_frames() const {
        return static_cast<snd_pcm_uframes_t>(captured_total - io.appl_ptr);
    }

    // Frames the clock has given since the start, in whole pieces.
    uint64_t due_frames(Clock::time_point now) const {
        const double seconds = std::chrono::duration<double>(now - started).count();
        const uint64_t frames =
            seconds <= 0 ? 0 : static_cast<uint64_t>(std::floor(seconds * frames_per_second));
        return piece_frames > 0 ? frames - frames % piece_frames : frames;
    }

    // The clock stands still from `now` on, until it goes on from where it is.
    void hold_clock_at(Clock::time_point now) {
        started = now - std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(captured_total / frames_per_second));
    }

    // The captured total at which the reader is woken: its minimum, or in
    // pieces any frame at all.
    uint64_t wake_total() const {
        if (piece_frames > 0) {
            return captured_frames() > 0 ? captured_total
                                         : (captured_total / piece_frames + 1) * piece_frames;
        }
        return captured_total + (avail_min - std::min(avail_min, captured_frames()));
    }

    // A system suspend stops the card where it is.
    void follow_suspend() {
        if (io.state == SND_PCM_STATE_RUNNING && !suspend_file.empty() &&
            ::access(suspend_file.c_str(), F_OK) == 0) {
            snd_pcm_ioplug_set_state(&io, SND_PCM_STATE_SUSPENDED);
        }
    }

    // The moment the clock has given `frames` since the start.
    Clock::time_point when_due(uint64_t frames) const {
        return started + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(frames / frames_per_second));
    }

    // Appends up to `most` bytes of what the pipe holds now to the history;
    // never waits.
    void take_from_pipe(size_t most) {
        int queued = 0;
        if (::ioctl(feed, FIONREAD, &queued) < 0 || queued <= 0) return;
        const size_t old_size = history.size();
        history.resize(old_size + std::min(static_cast<size_t>(queued), most));
        const ssize_t got = ::read(feed, history.data() + old_size, history.size() - old_size);
        history.resize(old_size + (got > 0 ? static_cast<size_t>(got) : 0));
    }

    bool transfers_fail() const {
        return !fail_file.empty() && ::access(fail_file.c_str(), F_OK) == 0;
    }

    // The card's capture: the frames that are due, as far as they have arrived.
    // Frames that are due and have not arrived make the card stall: its clock
    // stands still until they come. While its transfers fail, it overruns.
    void capture() {
        follow_suspend();
        if (io.state != SND_PCM_STATE_RUNNING || overrun) return;
        if (transfers_fail()) {
            overrun = true;
            return;
        }
        const auto now = Clock::now();
        const uint64_t due = due_frames(now);
        if (due <= captured_total) return;
        // No more than fills the buffer: one frame beyond is an overrun.
        const uint64_t room =
            io.buffer_size + 1 - std::min<uint64_t>(captured_frames(), io.buffer_size);
        const size_t partial = history.size() % frame_bytes;
        take_from_pipe(static_cast<size_t>(std::min(due - captured_total, room)) * frame_bytes -
                       partial);
        const uint64_t added = history_start + history.size() / frame_bytes - captured_total;
        captured_total += added;
        // A full buffer is an overrun, as on a card.
        if (captured_frames() >= io.buffer_size) {
            overrun = true;
            return;
        }
        if (captured_total < due) hold_clock_at(now);
        position = (position + added) % io.buffer_size;
    }

    // Whether the frames the reader is to be woken for are due but not in the pipe.
    bool waits_for_feed() const {
        const uint64_t wanted = wake_total();
        return wanted > captured_total && due_frames(Clock::now()) >= wanted;
    }

    // Arms the timer for the moment the reader is to be woken; a moment already
    // past fires at once.
    void arm_timer() const {
        itimerspec when{};
        const uint64_t wanted = wake_total();
        const auto at = overrun || wanted <= captured_total ? Clock::now() : when_due(wanted);
        const auto since_epoch =
            std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
        when.it_value.tv_sec = static_cast<time_t>(since_epoch.count() / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(since_epoch.count() % 1000000000);
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
        ::timerfd_settime(timer, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    void disarm_timer() const {
        itimerspec never{};
        ::timerfd_settime(timer, TFD_TIMER_ABSTIME, &never, nullptr);
    }
};

FakeCard* card_of(snd_pcm_ioplug_t* io) { return static_cast<FakeCard*>(io->private_data); }

// A card (re)starts empty: what it captured before is gone. What waits in the
// pipe is not captured yet; it only gives the values of frames to come.
void clear_capture(FakeCard& card) {
    // A frame begun in the history goes on in the pipe.
    card.history.erase(
        card.history.begin(),
        card.history.end() - static_cast<long>(card.history.size() % card.frame_bytes));
    card.history_start = 0;
    card.captured_total = 0;
    card.position = 0;
    card.overrun = false;
}

int start(snd_pcm_ioplug_t* io) {
    FakeCard* card = card_of(io);
    if (card->failing_starts > 0) {
        --card->failing_starts;
        return -EPIPE;
    }
    clear_capture(*card);
    card->started = Clock::now();
    return 0;
}

int stop(snd_pcm_ioplug_t*) { return 0; }

snd_pcm_sframes_t pointer(snd_pcm_ioplug_t* io) {
    FakeCard* card = card_of(io);
    card->capture();
    if (card->overrun) return -EPIPE;
    return static_cast<snd_pcm_sframes_t>(card->position);
}

// Hands over the frames from the reader's position on, and forgets those before it.
snd_pcm_sframes_t transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    FakeCard* card = card_of(io);
    const uint64_t from = io->appl_ptr;
    const size_t forgotten = static_cast<size_t>(from - card->history_start) * card->frame_bytes;
    card->history.erase(card->history.begin(),
                        card->history.begin() + static_cast<long>(forgotten));
    card->history_start = from;
    size = std::min(size, card->captured_frames());
    std::vector<snd_pcm_channel_area_t> source(io->channels);
    const unsigned sample_bits = static_cast<unsigned>(snd_pcm_format_physical_width(io->format));
    for (unsigned c = 0; c < io->channels; ++c) {
        source[c] = {card->history.data(), c * sample_bits,
                     static_cast<unsigned>(card->frame_bytes * 8)};
    }
    snd_pcm_areas_copy(areas, offset, source.data(), 0, io->channels, size, io->format);
    return static_cast<snd_pcm_sframes_t>(size);
}

int prepare(snd_pcm_ioplug_t* io) {
    if (io->state == SND_PCM_STATE_RUNNING) return -EBUSY;
    FakeCard* card = card_of(io);
    if (card->overrun) card->failing_starts = card->overruns_on_start;
    clear_capture(*card);
    return 0;
}

// Resumed, the card goes on where it stopped: nothing was captured meanwhile.
// While the system still sleeps it is suspended again at once. (alsa-lib hands
// the reader 0 whatever this answers; the state tells what happened.)
int resume(snd_pcm_ioplug_t* io) {
    FakeCard* card = card_of(io);
    if (!card->resumable) return -ENOSYS;
    card->hold_clock_at(Clock::now());
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_RUNNING);
    return 0;
}

int sw_params(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    snd_pcm_uframes_t avail_min = 1;
    snd_pcm_sw_params_get_avail_min(params, &avail_min);
    card_of(io)->avail_min = std::max<snd_pcm_uframes_t>(avail_min, 1);
    return 0;
}

int poll_descriptors_count(snd_pcm_ioplug_t*) { return 2; }

// The timer wakes the reader when its minimum is due (in pieces: whenever a
// frame waits); the pipe is watched for data only while due frames have not
// arrived (a writer that pauses or comes late), and always for the writer's
// hang-up.
int poll_descriptors(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int space) {
    if (space < 2) return -EINVAL;
    FakeCard* card = card_of(io);
    card->capture();
    if (card->overrun && card->descriptors_tell_overrun) {
        // As dsnoop, the refusal also moves the device into its overrun state.
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
        return -EPIPE;
    }
    const bool running = io->state == SND_PCM_STATE_RUNNING;
    const bool feed_late = running && !card->overrun && card->waits_for_feed();
    if (running && !feed_late) {
        card->arm_timer();
    } else {
        card->disarm_timer();
    }
    fds[0] = pollfd{card->timer, POLLIN, 0};
    fds[1] = pollfd{card->feed, static_cast<short>(feed_late ? POLLIN : 0), 0};
    return 2;
}

int poll_revents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int count,
                 unsigned short* revents) {
    FakeCard* card = card_of(io);
    *revents = 0;
    if (count < 2) return 0;
    *revents = static_cast<unsigned short>(fds[1].revents & (POLLHUP | POLLERR | POLLNVAL));
    card->capture();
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
    table.resume = resume;
    table.sw_params = sw_params;
    table.poll_descriptors_count = poll_descriptors_count;
    table.poll_descriptors = poll_descriptors;
    table.poll_revents = poll_revents;
    return table;
}

const snd_pcm_ioplug_callback_t callbacks = make_callbacks();

struct Settings {
    long feed = -1;
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    long channels = 0;
    long rate = 0;
    double clock = 1.0;
    bool openable = true;
    long piece = 0;
    std::string suspend_file;
    std::string fail_file;
    bool resumable = true;
    long overruns_on_start = 0;
    bool descriptors_tell_overrun = false;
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
        } else if (key == "clock") {
            err = snd_config_get_ireal(entry, &settings.clock);
        } else if (key == "openable") {
            err = snd_config_get_bool(entry);
            if (err >= 0) settings.openable = err != 0;
        } else if (key == "piece") {
            err = snd_config_get_integer(entry, &settings.piece);
        } else if (key == "suspendfile") {
            const char* path = nullptr;
            err = snd_config_get_string(entry, &path);
            if (err == 0) settings.suspend_file = path;
        } else if (key == "failfile") {
            const char* path = nullptr;
            err = snd_config_get_string(entry, &path);
            if (err == 0) settings.fail_file = path;
        } else if (key == "resumable") {
            err = snd_config_get_bool(entry);
            if (err >= 0) settings.resumable = err != 0;
        } else if (key == "overruns_on_start") {
            err = snd_config_get_integer(entry, &settings.overruns_on_start);
        } else if (key == "descriptors_tell_overrun") {
            err = snd_config_get_bool(entry);
            if (err >= 0) settings.descriptors_tell_overrun = err != 0;
        } else {
            return -EINVAL;
        }
        if (err < 0) return -EINVAL;
    }
    if (settings.feed < 0 || settings.format == SND_PCM_FORMAT_UNKNOWN || settings.channels < 1 ||
        settings.rate < 1 || !(settings.clock > 0) || settings.piece < 0) {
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
    card->frames_per_second = static_cast<double>(settings.rate) * settings.clock;
    card->piece_frames = static_cast<uint64_t>(settings.piece);
    card->suspend_file = settings.suspend_file;
    card->fail_file = settings.fail_file;
    card->resumable = settings.resumable;
    card->overruns_on_start = settings.overruns_on_start;
    card->descriptors_tell_overrun = settings.descriptors_tell_overrun;
    card->timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (card->timer < 0) return -errno;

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
