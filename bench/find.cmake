# bench_find: one search of Find on 100,000 entries beside a bare SQLite read with memmem.
trovella_bench(find tv_appcore SQLite::SQLite3 Qt6::Core)
