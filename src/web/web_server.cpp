#include "web/web_server.h"

// Placeholder until the web server lands.
void web_server_thread(SharedStatePtr, uint16_t) {}
