#pragma once

#include <microhttpd.h>

#include <string>

#include "web/mhd_handles.h"

// The yardstick for the settings server: libmicrohttpd run as the program runs
// it (the same thread, options, limits, listener and answer headers),
// answering every request with the same fixed JSON body and nothing else: no
// routing, no checks, no connection watch of ours.
class PlainServer {
  public:
    explicit PlainServer(std::string body);
    PlainServer(const PlainServer&) = delete;
    PlainServer& operator=(const PlainServer&) = delete;

    int port() const { return port_; }

  private:
    static MHD_Result answer(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* upload_data,
                             size_t* upload_data_size, void** request_context);

    std::string body_;
    MhdResponse kept_;    // for a client that keeps its connection
    MhdResponse closed_;  // for one that asks to close it
    int port_ = 0;
    // Declared last, so it stops before the answers it sends go away.
    MhdDaemon daemon_;
};
