find_package(benchmark REQUIRED)
set(tamberlo_bench_sources
    bench/BenchMain.cpp
    bench/DspBench.cpp
    bench/FftBench.cpp
    bench/LiveUpdateBench.cpp
    bench/LoadBench.cpp
    bench/MatchBench.cpp
    bench/MemoryBench.cpp
    bench/PlayerBench.cpp
    bench/ProcessorBench.cpp
    bench/TruePeakBench.cpp
    bench/WaveformBench.cpp)
add_executable(tamberlo-bench ${tamberlo_bench_sources})
# libebur128, the independent meter, reads the true-peak and loudness figures.
if(NOT TARGET PkgConfig::EBUR128)
    pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
endif()
target_include_directories(tamberlo-bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tamberlo-bench PRIVATE tamberlo-ui benchmark::benchmark PkgConfig::EBUR128)
target_compile_options(tamberlo-bench PRIVATE ${tamberlo_warnings})
