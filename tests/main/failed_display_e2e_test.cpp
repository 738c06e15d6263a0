#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_probe.h"
#include "program_run.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = RunningProgram::Clock;
namespace fs = std::filesystem;

// Looks after the fall-back: a display that does not change is never taken
// again, however often the watch looks at it.
constexpr auto kUnchangedFor = 60s;

// The device nodes the program and Qt may open besides the display.
const char* const kPlainNodes[] = {"null", "zero", "full", "random", "urandom", "tty"};

// A machine whose only displays are framebuffers that Qt's linuxfb cannot use:
// the program runs in a mount namespace of its own where /sys/class and /dev
// are folders of the test, and each /dev/fbN is a regular file, which opens
// like a device node but answers no framebuffer request.
class UnusableFramebufferMachine {
  public:
    explicit UnusableFramebufferMachine(int framebuffers = 1) {
        fs::create_directories(class_dir() / "graphics");
        fs::create_directories(dev_dir());
        for (const char* node : kPlainNodes) write_file_text((dev_dir() / node).string(), "");
        for (int number = 0; number < framebuffers; ++number) {
            const std::string name = "fb" + std::to_string(number);
            write_file_text((dev_dir() / name).string(), "");
            set_bits_per_pixel(number, 16);
            const fs::path dir = class_dir() / "graphics" / name;
            write_file_text((dir / "name").string(), "fake\n");
            write_file_text((dir / "virtual_size").string(), "1024,768\n");
        }
    }

    void set_bits_per_pixel(int framebuffer, int bits) const {
        const fs::path dir = class_dir() / "graphics" / ("fb" + std::to_string(framebuffer));
        fs::create_directories(dir);
        replace_file_text((dir / "bits_per_pixel").string(), std::to_string(bits) + "\n");
    }

    // unshare's command line that runs `program` (and its arguments) there.
    std::vector<std::string> command(const std::vector<std::string>& program) const {
        std::string script = "set -e\n";
        for (const char* node : kPlainNodes) {
            script += std::string("mount --bind /dev/") + node + " '" +
                      (dev_dir() / node).string() + "'\n";
        }
        script += "mount --rbind '" + dev_dir().string() + "' /dev\n";
        script += "mount --bind '" + class_dir().string() + "' /sys/class\n";
        // The program is to choose the display itself.
        script += "unset QT_QPA_PLATFORM QT_QPA_FB_DRM DISPLAY WAYLAND_DISPLAY\n";
        script += "exec \"$@\"\n";
        std::vector<std::string> command = namespace_command();
        command.insert(command.end(), {"/bin/sh", "-c", script, "sh"});
        command.insert(command.end(), program.begin(), program.end());
        return command;
    }

    // unshare's command line up to the program: as root a mount namespace will
    // do; anyone else needs a user namespace too.
    static std::vector<std::string> namespace_command() {
        std::vector<std::string> command = {"unshare"};
        if (::geteuid() != 0) command.insert(command.end(), {"--user", "--map-root-user"});
        command.insert(command.end(), {"--mount", "--propagation", "private", "--"});
        return command;
    }

  private:
    fs::path class_dir() const { return fs::path(root_.path()) / "class"; }
    fs::path dev_dir() const { return fs::path(root_.path()) / "dev"; }

    TempDir root_;
};

// Why the kernel gives no namespace for the machine here, or nothing.
std::string namespace_refused() {
    std::vector<std::string> command = UnusableFramebufferMachine::namespace_command();
    command.push_back("/bin/true");
    RunningProgram probe("/usr/bin/unshare", command, {});
    probe.read_until_closed(Clock::now() + kWaitBound);
    const auto status = probe.wait_exit(Clock::now() + kWaitBound);
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return "";
    return "no mount namespace of its own for the program: " + probe.standard_error();
}

// The program as the service unit runs it, on `machine`, with its settings
// page on `port`: an end of the program would be a restart.
std::unique_ptr<RunningProgram> start_as_service(const UnusableFramebufferMachine& machine,
                                                 const TempDir& home, int port) {
    write_file_text(home.file("kestrolux.json"),
                    "{\"ha_url\": \"\", \"web_port\": " + std::to_string(port) + "}");
    const std::vector<std::string> environment = {
        "HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.path(), "QT_QUICK_BACKEND=software",
        "INVOCATION_ID=0123456789abcdef0123456789abcdef"};
    return std::make_unique<RunningProgram>(
        "/usr/bin/unshare", machine.command({KESTROLUX_BINARY, "--demo"}), environment);
}

// Looks after the fall-back for a while: no display is taken or tried again,
// the settings page keeps answering and the program keeps running.
void expect_nothing_tried_while_unchanged(RunningProgram& program, int port, size_t seen) {
    const auto until = Clock::now() + kUnchangedFor;
    while (Clock::now() < until) {
        ASSERT_EQ(send_raw(port, request_text("GET", "/api/status")).status, 200)
            << program.standard_error();
        std::this_thread::sleep_for(1s);
    }
    program.read_until("[main] Anzeige", Clock::now() + 1s, seen);
    EXPECT_FALSE(program.wait_exit(Clock::now())) << program.standard_error();
    EXPECT_EQ(program.standard_error().find("[main] Anzeige", seen), std::string::npos)
        << program.standard_error();
    EXPECT_EQ(program.standard_error().find("Bildschirm erschienen", seen), std::string::npos)
        << program.standard_error();
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

const std::string kListening = "[web] Konfigurations-UI erreichbar";

TEST(FailedDisplayE2e, AFramebufferWithoutAScreenLeavesTheProgramOffscreenWithItsSettingsPage) {
    UnusableFramebufferMachine machine;
    if (std::string refused = namespace_refused(); !refused.empty()) GTEST_SKIP() << refused;
    TempDir home;
    const int port = free_loopback_port();
    const auto running = start_as_service(machine, home, port);
    RunningProgram& program = *running;
    const std::string device = "Framebuffer /dev/fb0 (fake, 1024x768, 16 Bit)";
    const std::string fell_back =
        "[main] Anzeige: offscreen, " + device + ": Qt fand keinen Bildschirm (";

    // The display is chosen, Qt finds no screen on it, and the program goes on
    // offscreen under the same process id, saying which display failed and why.
    const auto tried = program.read_until("[main] Anzeige: " + device, Clock::now() + kWaitBound);
    ASSERT_TRUE(tried) << program.standard_error();
    const auto failed = program.read_until(
        "[main] Anzeige ohne Bildschirm: " + device + ": Qt fand keinen Bildschirm (",
        Clock::now() + kWaitBound, *tried);
    ASSERT_TRUE(failed) << program.standard_error();
    const auto offscreen = program.read_until(fell_back, Clock::now() + kWaitBound, *failed);
    ASSERT_TRUE(offscreen) << program.standard_error();
    ASSERT_TRUE(program.read_until(kListening, Clock::now() + kWaitBound, *offscreen))
        << program.standard_error();
    EXPECT_NE(program.standard_error().find("linuxfb: Failed to initialize screen"),
              std::string::npos)
        << program.standard_error();

    ProbeAnswer status = send_raw(port, request_text("GET", "/api/status"));
    EXPECT_EQ(status.status, 200);
    ProbeAnswer log = send_raw(port, request_text("GET", "/api/log"));
    EXPECT_NE(log.body.find("offscreen, " + device + ": Qt fand keinen Bildschirm ("),
              std::string::npos)
        << log.body;

    // The unchanged display is not taken again, and the settings page keeps answering.
    const size_t seen = program.standard_error().size();
    expect_nothing_tried_while_unchanged(program, port, seen);

    // The same device changed is another display: the program restarts onto
    // it in place, also under the unit, so that the display that failed stays
    // passed over. Qt finds no screen there either, and it runs offscreen
    // again under the same process id, naming the changed display.
    machine.set_bits_per_pixel(0, 32);
    const std::string changed = "Framebuffer /dev/fb0 (fake, 1024x768, 32 Bit)";
    const auto appeared = program.read_until("[main] Bildschirm erschienen: " + changed,
                                             Clock::now() + kWaitBound, seen);
    ASSERT_TRUE(appeared) << program.standard_error();
    const auto failed_again = program.read_until("[main] Anzeige ohne Bildschirm: " + changed,
                                                 Clock::now() + kWaitBound, *appeared);
    ASSERT_TRUE(failed_again) << program.standard_error();
    const auto offscreen_again = program.read_until(
        "[main] Anzeige: offscreen, " + changed + ": Qt fand keinen Bildschirm (",
        Clock::now() + kWaitBound, *failed_again);
    ASSERT_TRUE(offscreen_again) << program.standard_error();
    ASSERT_TRUE(program.read_until(kListening, Clock::now() + kWaitBound, *offscreen_again))
        << program.standard_error();
    EXPECT_FALSE(program.wait_exit(Clock::now())) << program.standard_error();
    EXPECT_EQ(send_raw(port, request_text("GET", "/api/status")).status, 200);
}

TEST(FailedDisplayE2e, TwoFramebuffersWithoutAScreenAreTriedOnceEachThenOffscreen) {
    UnusableFramebufferMachine machine(2);
    if (std::string refused = namespace_refused(); !refused.empty()) GTEST_SKIP() << refused;
    TempDir home;
    const int port = free_loopback_port();
    const auto running = start_as_service(machine, home, port);
    RunningProgram& program = *running;
    const std::string fb0 = "Framebuffer /dev/fb0 (fake, 1024x768, 16 Bit)";
    const std::string fb1 = "Framebuffer /dev/fb1 (fake, 1024x768, 16 Bit)";
    const std::string no_screen = ": Qt fand keinen Bildschirm (";

    // The first, then the next in the usual order, naming the first as passed
    // over, then offscreen, naming both.
    const std::string steps[] = {
        "[main] Anzeige: " + fb0,
        "[main] Anzeige ohne Bildschirm: " + fb0 + no_screen,
        "[main] Anzeige: " + fb1 +
            ": kein DRM-Gerät mit verbundenem Anschluss nutzbar; "
            "übergangen: " +
            fb0 + no_screen,
        "[main] Anzeige ohne Bildschirm: " + fb1 + no_screen,
        "[main] Anzeige: offscreen, " + fb0 + no_screen,
        "; " + fb1 + no_screen,
        kListening,
    };
    size_t at = 0;
    for (const std::string& step : steps) {
        const auto found = program.read_until(step, Clock::now() + kWaitBound, at);
        ASSERT_TRUE(found) << "no \"" << step << "\" in:\n" << program.standard_error();
        at = *found;
    }
    EXPECT_EQ(send_raw(port, request_text("GET", "/api/status")).status, 200);

    expect_nothing_tried_while_unchanged(program, port, program.standard_error().size());
    for (const std::string& device : {fb0, fb1}) {
        EXPECT_EQ(count_of(program.standard_error(), "[main] Anzeige ohne Bildschirm: " + device),
                  1u)
            << program.standard_error();
    }
}

}  // namespace
