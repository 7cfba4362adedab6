find_package(benchmark REQUIRED)
set(tamberlo_bench_sources
    bench/BenchMain.cpp
    bench/DspBench.cpp
    bench/FftBench.cpp
    bench/LoadBench.cpp
    bench/ProcessorBench.cpp
    bench/WaveformBench.cpp)
add_executable(tamberlo-bench ${tamberlo_bench_sources})
target_link_libraries(tamberlo-bench PRIVATE tamberlo-ui benchmark::benchmark)
target_compile_options(tamberlo-bench PRIVATE ${tamberlo_warnings})
