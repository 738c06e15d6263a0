/*
 * Turns the confirmation overlay's choices into power actions: reboot and power-off share
 * confirmed_action, which logs the request, runs the systemctl verb and, only on failure, logs the
 * reason and hands it to the status sink, while the app restart never returns.
 */
#include "system/power_handlers.h"

#include "core/log_ring.h"
#include "system/power_actions.h"

namespace {

void confirmed_action(const std::string& request_line, const std::string& verb,
                      const std::string& failure_text,
                      const SettingsStatusSink& set_settings_status) {
    log_push(request_line);
    Status outcome = run_system_action(verb);
    if (outcome) return;
    std::string text = failure_text + ": " + outcome.error().text;
    log_push("[power] " + text);
    // An empty sink is skipped, and the failure text is still in the log.
    if (set_settings_status) set_settings_status(text);
}

}  // namespace

void on_reboot_confirmed(const SettingsStatusSink& set_settings_status) {
    confirmed_action("[power] System-Neustart angefordert.", "reboot", "Neustart fehlgeschlagen",
                     set_settings_status);
}

void on_poweroff_confirmed(const SettingsStatusSink& set_settings_status) {
    confirmed_action("[power] Herunterfahren angefordert.", "poweroff",
                     "Herunterfahren fehlgeschlagen", set_settings_status);
}

void on_app_restart_confirmed() { restart_app(); }
