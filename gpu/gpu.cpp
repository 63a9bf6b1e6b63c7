// The GPU renderers and the debug overlay live here; none is built yet, and
// every screen draws in software.
