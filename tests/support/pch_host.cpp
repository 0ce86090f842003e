// Compiles the suites' shared precompiled header (tests/CMakeLists.txt).
