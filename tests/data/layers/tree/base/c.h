// The bottom.
