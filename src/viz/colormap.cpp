// Placeholder until the colour maps land.
