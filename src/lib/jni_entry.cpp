// Placeholder until the natives land: the library exports nothing yet.
