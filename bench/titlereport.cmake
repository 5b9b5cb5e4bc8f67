trovella_bench(titlereport tv_reportscore Qt6::Gui)
