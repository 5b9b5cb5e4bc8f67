# bench_backup: the longest wait a save has for the automatic backups, beside the same saves without them.
trovella_bench(backup tv_appcore Qt6::Core)
