# Sourced by the window benchmarks: sets `binary` to the program to measure. The window's marks
# come from its self-check, which only the test build carries, so without TUNEGROVE_BINARY this
# builds build/bench-window: the test build's configuration, optimised, without sanitizers.
if [[ -n "${TUNEGROVE_BINARY:-}" ]]; then
  binary=$TUNEGROVE_BINARY
else
  cmake -S . -B build/bench-window -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O2 -g0" \
    "-DCMAKE_C_FLAGS_DEBUG=-O2 -g0" -DTUNEGROVE_BUILD_TESTS=OFF >/dev/null
  cmake --build build/bench-window --target tunegrove >/dev/null
  binary=build/bench-window/tunegrove
fi
