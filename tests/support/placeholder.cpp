// Shared helpers for tests live in this directory.
