// The entry and the command dispatch.
