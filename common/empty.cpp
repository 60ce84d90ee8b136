// Keeps every library non-empty while a folder is still being filled.
