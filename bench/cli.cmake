# bench_cli: trovella-cli list beside the sqlite3 shell, small and large sizes.
trovella_bench(cli tv_data SQLite::SQLite3 Qt6::Core)
