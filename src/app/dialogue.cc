// Placeholder until the dialogue lands.
