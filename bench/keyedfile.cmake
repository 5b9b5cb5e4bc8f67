trovella_bench(keyedfile tv_data tv_keyedfile SQLite::SQLite3 Qt6::Core)
