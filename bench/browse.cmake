# bench_browse: full load, save, tab change and letter jump on 100,000 entries beside bare SQLite.
trovella_bench(browse tv_appcore SQLite::SQLite3 Qt6::Core)
