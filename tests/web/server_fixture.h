#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "state/shared_state.h"
#include "temp_dir.h"
#include "web/web_server.h"

// A web server on 127.0.0.1 with a free port, over a shared state whose
// configuration file lives in a fresh directory (written before the start).
class ServerFixture {
  public:
    explicit ServerFixture(Config config = default_test_config(),
                           std::vector<std::string> devices = {"hw:Test", "Gerät ü"},
                           std::string config_path = "");
    ~ServerFixture();

    static Config default_test_config();

    int port() const { return port_; }
    SharedState& shared() { return *shared_; }
    const std::string& config_path() const { return shared_->config_path; }
    std::string config_file_text() const;
    Config stored_config();

  private:
    TempDir dir_;
    SharedStatePtr shared_;
    std::unique_ptr<WebServer> server_;
    std::thread thread_;
    int port_ = 0;
};
