#pragma once

#include <microhttpd.h>

#include <string>

// The yardstick for the settings server: libmicrohttpd on its own, with one
// polling thread, answering every request with the same fixed JSON body and
// nothing else (no routing, no checks, no limits of ours).
class PlainServer {
  public:
    explicit PlainServer(std::string body);
    ~PlainServer();
    PlainServer(const PlainServer&) = delete;
    PlainServer& operator=(const PlainServer&) = delete;

    int port() const { return port_; }

  private:
    static MHD_Result answer(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* upload_data,
                             size_t* upload_data_size, void** request_context);

    std::string body_;
    MHD_Response* response_ = nullptr;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
};
