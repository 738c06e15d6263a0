// Placeholder until the spectrum code lands.
