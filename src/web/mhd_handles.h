#pragma once

#include <microhttpd.h>

#include <memory>

struct MhdDaemonStop {
    void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
};
struct MhdResponseDestroy {
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};

// A running libmicrohttpd daemon: at the end of scope its thread is joined and
// its sockets, the listener included, are closed.
using MhdDaemon = std::unique_ptr<MHD_Daemon, MhdDaemonStop>;

// A response of ours; libmicrohttpd keeps a reference of its own while it
// sends a queued one, so this may end right after queueing.
using MhdResponse = std::unique_ptr<MHD_Response, MhdResponseDestroy>;
