# bench_csv: CSV export and import against the sqlite3 shell on the same data.
trovella_bench(csv tv_exchange SQLite::SQLite3 Qt6::Core)
