// Carries the precompiled Qt headers; compiles to nothing.
