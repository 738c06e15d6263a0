/*
 * Opens display device nodes as Qt would, reporting what it finds as error text or flags for
 * choosing a display before Qt starts.
 */
#include "display/device_probe.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

#include "core/errno_text.h"
#include "core/file_descriptor.h"

namespace {

// Debian 12's kernel headers leave out <drm/drm.h> (libdrm's headers carry it);
// the one request needed here is the kernel's stable interface.
struct DrmGetCap {
    uint64_t capability;
    uint64_t value;
};
// Request 0x0c in DRM's 'd' ioctl range, read and written as a DrmGetCap, so the struct's layout
// must match the kernel's.
constexpr unsigned long kDrmIoctlGetCap = _IOWR('d', 0x0c, DrmGetCap);
constexpr uint64_t kDrmCapDumbBuffer = 0x1;

}  // namespace

DrmDeviceFacts probe_drm_card(const std::filesystem::path& node) {
    FileDescriptor fd(::open(node.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.valid()) return {errno_text(errno), false};
    DrmGetCap request{kDrmCapDumbBuffer, 0};
    int rc;
    // Retried while the call is interrupted or asks to try again; any other failure counts as no
    // dumb buffers, with an empty open error.
    do {
        rc = ::ioctl(fd.get(), kDrmIoctlGetCap, &request);
    } while (rc != 0 && (errno == EINTR || errno == EAGAIN));
    return {"", rc == 0 && request.value != 0};
}

std::string framebuffer_open_error(const std::filesystem::path& node) {
    FileDescriptor fd(::open(node.c_str(), O_RDWR | O_CLOEXEC));
    return fd.valid() ? "" : errno_text(errno);
}

std::string virtual_terminal_error() {
    std::string errors;
    for (const char* node : {"/dev/tty0", "/dev/tty"}) {
        // Looking must not make a terminal the controlling one.
        FileDescriptor fd(::open(node, O_RDWR | O_NOCTTY | O_CLOEXEC));
        std::string error;
        if (!fd.valid()) {
            error = errno_text(errno);
        } else {
            int mode = 0;
            // KDGETMODE succeeds only on a virtual console, so success on either node ends the
            // search with no error.
            if (::ioctl(fd.get(), KDGETMODE, &mode) == 0) return "";
            error = "kein virtuelles Terminal";
        }
        errors += (errors.empty() ? "" : ", ") + std::string(node) + ": " + error;
    }
    return errors;
}
