trovella_bench(preview tv_reports)
