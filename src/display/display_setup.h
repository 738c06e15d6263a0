#pragma once

// Chooses the display of this machine from the environment, /sys and /dev,
// tells Qt through QT_QPA_PLATFORM and QT_QPA_FB_DRM and logs the choice. It
// changes the environment, so it runs before any other thread starts.
void set_up_display_platform();
