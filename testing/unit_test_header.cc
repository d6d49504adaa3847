// A test program without cases, for which GoogleTest's precompiled header
// is made; the unit tests reuse the header (see the top CMakeLists.txt).
