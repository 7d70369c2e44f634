# Libraries each benchmark program links: set(KIV_BENCH_DEPS_<file stem> <targets>...)
