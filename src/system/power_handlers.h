#pragma once

#include <functional>
#include <string>

// Sets the settings dialog's status line while the window exists; the window
// adapter drops the text when the window is gone.
using SettingsStatusSink = std::function<void(const std::string&)>;

// Window callbacks of the confirmation overlay. Reboot and power-off run their
// command synchronously and report a failure in the log and the status line.
void on_reboot_confirmed(const SettingsStatusSink& set_settings_status);
void on_poweroff_confirmed(const SettingsStatusSink& set_settings_status);
[[noreturn]] void on_app_restart_confirmed();
