// The layer checks' shared objects are made of a whole library each; they
// need one source of their own, and this is it.
