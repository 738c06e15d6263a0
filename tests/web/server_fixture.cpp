#include "server_fixture.h"

#include <stdexcept>

#include "config/config_file.h"

Config ServerFixture::default_test_config() {
    Config config = config_default();
    config.ha_url = "";  // tests never reach out to a status source
    sanitize_config(config);
    return config;
}

ServerFixture::ServerFixture(Config config, std::vector<std::string> devices,
                             std::string config_path) {
    if (config_path.empty()) {
        config_path = dir_.file("kestrolux.json");
        if (!save_config(config, config_path)) throw std::runtime_error("cannot write config");
    }
    shared_ = std::make_shared<SharedState>(config_path, config, std::move(devices));
    server_ = std::make_unique<WebServer>(shared_);
    Result<int> bound = server_->bind("127.0.0.1", 0);
    if (!bound) throw std::runtime_error("bind failed: " + bound.error().text);
    port_ = bound.value();
    // Connections are taken from the bind on; run() only waits for the stop.
    thread_ = std::thread([this] { server_->run(); });
}

ServerFixture::~ServerFixture() {
    server_->stop();
    thread_.join();
}

std::string ServerFixture::config_file_text() const { return read_file_text(config_path()); }

Config ServerFixture::stored_config() { return shared_->config.copy(); }
