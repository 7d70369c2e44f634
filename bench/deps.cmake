# Libraries each benchmark program links: set(KIV_BENCH_DEPS_<file stem> <targets>...)
find_package(spdlog REQUIRED)
set(KIV_BENCH_DEPS_TraceBench kivtools spdlog::spdlog)
set(KIV_BENCH_DEPS_DispatcherBench KivBase kivtools)
