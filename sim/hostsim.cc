// The host simulator's library; see the sim/ sources for the real thing.
